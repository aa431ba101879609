/*
 * Turns whole HTTP requests into replies for the account service. The transport can put a
 * request's head to refuse_head before its body is read; answer then finds the endpoint in one
 * table, runs its handler and adds the headers that every reply needs, and finished writes the log
 * line and the metrics. The handlers share one pattern: authenticate where a sign-in is needed,
 * decode the body, call accounts, lists or tokens, and encode the result or the problem. Those
 * that change what an account's sign-ins may see also drop its cached replies.
 */
#include "http/api_routes.h"

#include "core/texts.h"
#include "http/client_address.h"
#include "http/push_decoding.h"
#include "http/replies.h"
#include "http/reply_encoding.h"
#include "http/request_decoding.h"
#include "ops/health.h"
#include "ops/metrics.h"

namespace halvorin::account {

namespace {

std::string_view default_text(int status) {
    switch (status) {
    case 404:
        return texts::not_found;
    case 413:
        return texts::body_too_large;
    case 415:
        return texts::json_content_type_required;
    default:
        return status >= 500 ? texts::internal_error : texts::bad_request;
    }
}

ApiReply closing(ApiReply reply) {
    reply.close = true;
    return reply;
}

// DELETE is among them because deleting an account takes the password in its body.
bool body_is_read(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "DELETE";
}

bool serves_method(std::string_view method) {
    return body_is_read(method) || method == "GET" || method == "HEAD" || method == "OPTIONS";
}

// The method as a text of static storage, for the metrics.
std::string_view method_name(std::string_view method) {
    // Returns the table's own text, which outlives the request. Methods that are not served share
    // one name, so clients cannot make the metrics grow by inventing some.
    static constexpr std::string_view served[] = {"GET", "HEAD",   "POST",
                                                  "PUT", "DELETE", "OPTIONS"};
    for (const std::string_view name : served) {
        if (method == name) {
            return name;
        }
    }
    return "other";
}

// A length above 0 or a transfer coding: a body follows the head.
bool announces_body(const ApiRequest& request) {
    if (request.has_header("Transfer-Encoding")) {
        return true;
    }
    const auto length = request.header("Content-Length");
    // Only the exact text "0" means no body; "00" counts as one.
    return length && *length != "0";
}

std::string lowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        // std::tolower is undefined for negative values, which a plain char above 0x7F can be.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

bool has_media_type(const ApiRequest& request, std::string_view expected) {
    // "application/json; charset=utf-8" fits and "application/jsonx" does not: after the expected
    // type the text must end or go on with ';' or a blank. Without the header the type is "" and
    // fits nothing.
    const std::string type = lowered(request.header("Content-Type").value_or(""));
    return type.rfind(expected, 0) == 0 &&
           (type.size() == expected.size() || type[expected.size()] == ';' ||
            type[expected.size()] == ' ');
}

// Requiring a JSON type also means a browser must ask first (a preflight) before it sends a
// request from a page of another origin.
Result<void> require_json(const ApiRequest& request) {
    if (!has_media_type(request, "application/json")) {
        return problem(ProblemKind::UnsupportedMediaType,
                       std::string(texts::json_content_type_required));
    }
    return Done{};
}

Result<nlohmann::json> json_object_of(const ApiRequest& request) {
    if (auto json = require_json(request); !json) {
        return std::move(json).problem();
    }
    return parse_object(request.body);
}

std::optional<std::string_view> bearer_token(const ApiRequest& request) {
    auto value = request.header("Authorization");
    // Holds the blank after the scheme, so "Bearerabc" is no bearer token. "Bearer  abc " gives
    // "abc".
    constexpr std::string_view scheme = "bearer ";
    if (!value || value->size() < scheme.size() ||
        lowered(value->substr(0, scheme.size())) != scheme) {
        return std::nullopt;
    }
    value->remove_prefix(scheme.size());
    while (!value->empty() && value->front() == ' ') {
        value->remove_prefix(1);
    }
    while (!value->empty() && value->back() == ' ') {
        value->remove_suffix(1);
    }
    // A header with nothing but blanks after the scheme is the same as no token.
    return value->empty() ? std::nullopt : value;
}

} // namespace

ApiRoutes::ApiRoutes(ApiParts parts, const HttpSettings& settings)
    : m_parts(parts), m_base_path(settings.base_path), m_settings(settings),
      m_cors(settings.allowed_origins) {}

// Judges by the head alone; nullopt means that the request may go on to have its body read.
std::optional<ApiReply> ApiRoutes::refuse_head(const ApiRequest& head) {
    // Each refusal leaves the body unread, so the connection ends with the reply.
    if (!serves_method(head.method)) {
        return closing(failure(404, head));
    }
    // A body on GET, HEAD or OPTIONS would stay in the connection and be taken for the start of
    // the next request.
    if (!body_is_read(head.method) && announces_body(head)) {
        return closing(failure(400, head));
    }
    if (has_media_type(head, "multipart/form-data")) {
        return closing(failure(415, head));
    }
    return std::nullopt;
}

ApiReply ApiRoutes::answer(const ApiRequest& request) {
    ApiReply reply;
    try {
        // Each OPTIONS request is answered as a preflight whatever its path, so route never sees
        // that method.
        reply = request.method == "OPTIONS" ? m_cors.answer_preflight(request) : route(request);
    } catch (const std::exception& error) {
        // The operator sees the cause in the log; the client a general text.
        reply = reply_problem(
            problem(ProblemKind::Internal, std::string("unexpected exception: ") + error.what()),
            m_parts.log);
    }
    // Comes after the catch, so that the reply to an exception gets these headers as well.
    m_cors.decorate(request, reply);
    // Replies carry tokens and passwords: no cache along the way may keep them.
    reply.set_header("Cache-Control", "no-store");
    return reply;
}

// For requests that end without passing through answer, such as those refuse_head turns away; it
// therefore adds the same headers itself.
ApiReply ApiRoutes::failure(int status, const ApiRequest& head) {
    // The page must be able to read why its request failed.
    ApiReply reply = plain_failure(status);
    m_cors.decorate(head, reply);
    reply.set_header("Cache-Control", "no-store");
    return reply;
}

// Without the cross-origin and cache headers: route returns this through answer, which adds them.
ApiReply ApiRoutes::plain_failure(int status) const {
    return reply_json(status, encode_error(default_text(status)));
}

void ApiRoutes::finished(const ApiRequest& request, const ApiReply& reply,
                         std::chrono::microseconds took) {
    m_parts.log.record(address_of(request), request.method, request.path, reply.status,
                       reply.body_size(), took);
    // The metrics get the route's name and not the path, which the client chooses freely; the set
    // of names stays fixed that way.
    process_metrics().record_request(route_name(request), method_name(request.method), reply.status,
                                     took);
}

// Both route and route_name read this table, so a new entry is served and named in the metrics at
// once. Paths are without the base path, and HEAD needs no entry since route treats it as GET. The
// static table keeps the returned span valid.
std::span<const ApiRoutes::EndpointEntry> ApiRoutes::endpoints() {
    static constexpr EndpointEntry table[] = {
        {"POST", "/auth/login", "auth_login", &ApiRoutes::sign_in},
        {"POST", "/auth/register", "auth_register", &ApiRoutes::register_account},
        {"POST", "/auth/login/second", "auth_login_second", &ApiRoutes::sign_in_second_step},
        {"POST", "/auth/logout", "auth_logout", &ApiRoutes::sign_out},
        {"POST", "/auth/password", "auth_password", &ApiRoutes::change_password},
        {"DELETE", "/account", "account", &ApiRoutes::delete_account},
        {"POST", "/auth/totp/setup", "auth_totp_setup", &ApiRoutes::set_up_second_step},
        {"POST", "/auth/totp/enable", "auth_totp_enable", &ApiRoutes::enable_second_step},
        {"POST", "/auth/totp/disable", "auth_totp_disable", &ApiRoutes::disable_second_step},
        {"GET", "/connections", "connections", &ApiRoutes::pull},
        {"PUT", "/connections/sync", "connections_sync", &ApiRoutes::push},
    };
    return table;
}

std::optional<std::string_view> ApiRoutes::endpoint_of(const ApiRequest& request) const {
    const std::string_view path = request.path;
    // With a base path of "/api", "/api/connections" gives "/connections", and "/apix" gives "x",
    // which no entry matches because each of them starts with a slash. Anything outside the base
    // path gives nullopt.
    if (path.rfind(m_base_path, 0) != 0) {
        return std::nullopt;
    }
    return path.substr(m_base_path.size());
}

// Looks at the path only, so a request with the wrong method still counts under its endpoint's
// name, although route answers it with 404.
std::string_view ApiRoutes::route_name(const ApiRequest& request) const {
    const std::string_view path = request.path;
    if (path == "/healthz") {
        return "healthz";
    }
    if (path == "/readyz") {
        return "readyz";
    }
    if (const auto endpoint = endpoint_of(request)) {
        for (const EndpointEntry& known : endpoints()) {
            if (*endpoint == known.path) {
                return known.name;
            }
        }
    }
    return "other";
}

ApiReply ApiRoutes::route(const ApiRequest& request) {
    // Health checks come before the base path is looked at, and need no sign-in.
    if (auto health = answer_health(request, m_parts.readiness)) {
        return *health;
    }
    const auto endpoint = endpoint_of(request);
    if (!endpoint) {
        return plain_failure(404);
    }
    const std::string_view asked = request.method;
    // A HEAD runs the GET handler; request.method still says HEAD, which pull depends on.
    const std::string_view method = asked == "HEAD" ? std::string_view("GET") : asked;
    for (const EndpointEntry& known : endpoints()) {
        if (*endpoint == known.path && method == known.method) {
            return (this->*known.answer)(request);
        }
    }
    // A known path asked with another method ends here too, with 404 like an unknown path.
    return plain_failure(404);
}

std::string ApiRoutes::address_of(const ApiRequest& request) const {
    return client_address(request, m_settings);
}

// What the account calls get as the client: the address grouped by the configured ipv6_prefix. The
// access log gets the address itself.
std::string ApiRoutes::client_of(const ApiRequest& request) const {
    return client_group(address_of(request), m_settings.ipv6_prefix);
}

// A request without a token is told to log in, while a token that is refused gets the text for an
// expired session; both are Unauthorized.
Result<SignIn> ApiRoutes::authenticate(const ApiRequest& request) {
    const auto token = bearer_token(request);
    if (!token) {
        return problem(ProblemKind::Unauthorized, std::string(texts::login_required));
    }
    return m_parts.tokens.authenticate(*token);
}

ApiReply ApiRoutes::sign_in(const ApiRequest& request) {
    auto json = json_object_of(request);
    // When the body cannot be read, its problem moves into credentials, so the single check below
    // answers for both steps. Other handlers chain their decoding the same way.
    auto credentials = json ? decode_credentials(json.value()) : std::move(json).problem();
    if (!credentials) {
        return reply_problem(credentials.problem(), m_parts.log);
    }
    auto answer = m_parts.accounts.sign_in(credentials.value(), client_of(request));
    if (!answer) {
        return reply_problem(answer.problem(), m_parts.log);
    }
    // The account has its second step on: this reply carries no sign-in yet, and the client goes
    // on to /auth/login/second with a ticket and a code.
    if (const auto* wanted = std::get_if<SecondStepWanted>(&answer.value())) {
        return reply_json(200, encode_second_step(*wanted));
    }
    return reply_json(200, encode_signed_in(std::get<SignedIn>(answer.value())));
}

// Asks for no bearer token, since the client has none at this point; the ticket ties the request
// to the first step.
ApiReply ApiRoutes::sign_in_second_step(const ApiRequest& request) {
    auto json = json_object_of(request);
    if (!json) {
        return reply_problem(json.problem(), m_parts.log);
    }
    auto ticket = decode_text(json.value(), "ticket");
    // A bad ticket leaves its problem in code, so ticket.value() is reached below only when both
    // texts were decoded.
    auto code = ticket ? decode_text(json.value(), "code") : std::move(ticket).problem();
    if (!code) {
        return reply_problem(code.problem(), m_parts.log);
    }
    auto signed_in =
        m_parts.accounts.sign_in_second_step(ticket.value(), code.value(), client_of(request));
    if (!signed_in) {
        return reply_problem(signed_in.problem(), m_parts.log);
    }
    return reply_json(200, encode_signed_in(signed_in.value()));
}

ApiReply ApiRoutes::sign_out(const ApiRequest& request) {
    const auto sign_in = authenticate(request);
    if (!sign_in) {
        return reply_problem(sign_in.problem(), m_parts.log);
    }
    // The token goes first; if that fails, the sign-in still stands and its cached reply may stay.
    if (auto revoked = m_parts.tokens.revoke(sign_in.value()); !revoked) {
        return reply_problem(revoked.problem(), m_parts.log);
    }
    // The kept replies hold the PCs' passwords in clear; none of a sign-in that is over stays.
    m_parts.cache.invalidate(sign_in->account);
    return reply_json(200, "{}");
}

ApiReply ApiRoutes::change_password(const ApiRequest& request) {
    const auto sign_in = authenticate(request);
    if (!sign_in) {
        return reply_problem(sign_in.problem(), m_parts.log);
    }
    // The body is looked at only after the sign-in is known, so a request with a bad token gets
    // Unauthorized whatever it carries.
    auto json = json_object_of(request);
    if (!json) {
        return reply_problem(json.problem(), m_parts.log);
    }
    auto password = decode_text(json.value(), "password");
    auto new_password =
        password ? decode_text(json.value(), "new_password") : std::move(password).problem();
    if (!new_password) {
        return reply_problem(new_password.problem(), m_parts.log);
    }
    // The current password is required besides the token, so holding a token alone does not
    // suffice to set a new one.
    if (auto changed = m_parts.accounts.change_password(sign_in.value(), password.value(),
                                                        new_password.value(), client_of(request));
        !changed) {
        return reply_problem(changed.problem(), m_parts.log);
    }
    // Reached only after the change went through; a refused one leaves the cache as it was. The
    // call takes the account, not this one sign-in.
    m_parts.cache.invalidate(sign_in->account);
    return reply_json(200, "{}");
}

ApiReply ApiRoutes::delete_account(const ApiRequest& request) {
    const auto sign_in = authenticate(request);
    if (!sign_in) {
        return reply_problem(sign_in.problem(), m_parts.log);
    }
    auto json = json_object_of(request);
    auto password = json ? decode_text(json.value(), "password") : std::move(json).problem();
    if (!password) {
        return reply_problem(password.problem(), m_parts.log);
    }
    if (auto deleted =
            m_parts.accounts.delete_account(sign_in.value(), password.value(), client_of(request));
        !deleted) {
        return reply_problem(deleted.problem(), m_parts.log);
    }
    // Cached replies would otherwise still hold the PCs of an account that is gone.
    m_parts.cache.invalidate(sign_in->account);
    return reply_json(200, "{}");
}

ApiReply ApiRoutes::set_up_second_step(const ApiRequest& request) {
    const auto sign_in = authenticate(request);
    if (!sign_in) {
        return reply_problem(sign_in.problem(), m_parts.log);
    }
    // Reads nothing from the body. The secret in the reply does not guard sign-ins until
    // /auth/totp/enable has accepted a first code made with it.
    auto setup = m_parts.accounts.set_up_second_step(sign_in.value());
    if (!setup) {
        return reply_problem(setup.problem(), m_parts.log);
    }
    return reply_json(200, encode_totp_setup(setup.value()));
}

ApiReply ApiRoutes::enable_second_step(const ApiRequest& request) {
    const auto sign_in = authenticate(request);
    if (!sign_in) {
        return reply_problem(sign_in.problem(), m_parts.log);
    }
    auto json = json_object_of(request);
    auto code = json ? decode_text(json.value(), "code") : std::move(json).problem();
    if (!code) {
        return reply_problem(code.problem(), m_parts.log);
    }
    // SecondStep keeps only digests of the recovery codes, so a client that loses this reply
    // cannot ask for them again.
    auto codes =
        m_parts.accounts.enable_second_step(sign_in.value(), code.value(), client_of(request));
    if (!codes) {
        return reply_problem(codes.problem(), m_parts.log);
    }
    return reply_json(200, encode_recovery_codes(codes.value()));
}

ApiReply ApiRoutes::disable_second_step(const ApiRequest& request) {
    const auto sign_in = authenticate(request);
    if (!sign_in) {
        return reply_problem(sign_in.problem(), m_parts.log);
    }
    auto json = json_object_of(request);
    if (!json) {
        return reply_problem(json.problem(), m_parts.log);
    }
    auto password = decode_text(json.value(), "password");
    auto code = password ? decode_text(json.value(), "code") : std::move(password).problem();
    if (!code) {
        return reply_problem(code.problem(), m_parts.log);
    }
    // Takes the password and a code together with the token.
    if (auto disabled = m_parts.accounts.disable_second_step(sign_in.value(), password.value(),
                                                             code.value(), client_of(request));
        !disabled) {
        return reply_problem(disabled.problem(), m_parts.log);
    }
    return reply_json(200, "{}");
}

ApiReply ApiRoutes::register_account(const ApiRequest& request) {
    auto json = json_object_of(request);
    auto credentials = json ? decode_credentials(json.value()) : std::move(json).problem();
    if (!credentials) {
        return reply_problem(credentials.problem(), m_parts.log);
    }
    auto signed_in = m_parts.accounts.register_account(credentials.value(), client_of(request));
    if (!signed_in) {
        return reply_problem(signed_in.problem(), m_parts.log);
    }
    // A new account has no second step to ask for, so the reply signs the client in straight away,
    // with 201 for the account made.
    return reply_json(201, encode_signed_in(signed_in.value()));
}

ApiReply ApiRoutes::pull(const ApiRequest& request) {
    const auto sign_in = authenticate(request);
    if (!sign_in) {
        return reply_problem(sign_in.problem(), m_parts.log);
    }
    // Looked up by sign-in and not by account, because each machine's pull also records what was
    // sent to it. A HEAD may be answered from a reply that a GET left here.
    auto cached = m_parts.cache.find(sign_in.value());
    if (!cached.body) {
        // A HEAD sends no PC, so it records none as sent, and its reply is not kept: a GET
        // served from it would record nothing either.
        const bool sends = request.method != "HEAD";
        auto list = m_parts.lists.pull(sign_in.value(), sends ? ConnectionLists::Use::Send
                                                              : ConnectionLists::Use::Look);
        if (!list) {
            return reply_problem(list.problem(), m_parts.log);
        }
        cached.body = std::make_shared<const std::string>(encode_connections(list.value()));
        if (sends) {
            // The generation was taken at the lookup, before the list was read. Handing it back
            // lets the cache notice an invalidation in the meantime, after which this reply could
            // hold an outdated list.
            m_parts.cache.store(sign_in.value(), cached.generation, cached.body);
        }
    }
    // The shared reply goes out as it is: lists can be large, and most pulls are repeats.
    ApiReply reply;
    reply.body = cached.body;
    reply.headers.emplace_back("Content-Type", "application/json");
    return reply;
}

ApiReply ApiRoutes::push(const ApiRequest& request) {
    const auto sign_in = authenticate(request);
    if (!sign_in) {
        return reply_problem(sign_in.problem(), m_parts.log);
    }
    // Checks the type only; decode_push_body and the recognition of repeats both work on the raw
    // text of the body.
    if (auto json = require_json(request); !json) {
        return reply_problem(json.problem(), m_parts.log);
    }
    // A client that missed the reply may send the same push again. It gets the count kept from the
    // first time, without decoding or merging anew.
    const auto repeated = m_parts.lists.repeated_push(sign_in.value(), request.body);
    if (!repeated) {
        return reply_problem(repeated.problem(), m_parts.log);
    }
    if (repeated.value()) {
        return reply_json(200, encode_saved(*repeated.value()));
    }
    // The limit goes into the decoding, so that an oversized list can fail there before any merge.
    auto list = decode_push_body(request.body, m_parts.lists.limits().max_connections);
    if (!list) {
        return reply_problem(list.problem(), m_parts.log);
    }
    // Taken now because the list is moved away in the next call.
    const std::size_t count = list->size();
    // The raw body goes along so that repeated_push can know this push again.
    const auto changed = m_parts.lists.push(sign_in.value(), std::move(list).value(), request.body);
    if (!changed) {
        return reply_problem(changed.problem(), m_parts.log);
    }
    // Any sign-in of the account may now see another list; a push that changed nothing
    // leaves every reply as it was.
    if (changed.value()) {
        m_parts.cache.invalidate(sign_in->account);
    }
    // The number of PCs in the push, not of those it changed nor of those the account now holds.
    return reply_json(200, encode_saved(count));
}

} // namespace halvorin::account
