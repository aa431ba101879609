#include "core/texts.h"
#include "http/api_server.h"
#include "http/body_limit.h"
#include "http/client_address.h"
#include "http/push_decoding.h"
#include "http/replies.h"
#include "http/reply_encoding.h"
#include "http/request_decoding.h"

#include <httplib.h>
#include <regex>

namespace halvorin::account {

namespace {

std::string escaped_for_regex(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

bool is_json(const httplib::Request& request) {
    std::string type = request.get_header_value("Content-Type");
    for (char& c : type) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::string_view expected = "application/json";
    return type.rfind(expected, 0) == 0 &&
           (type.size() == expected.size() || type[expected.size()] == ';' ||
            type[expected.size()] == ' ');
}

// Requiring a JSON type also means a browser must ask first (a preflight) before it sends a
// request from a page of another origin.
Result<void> require_json(const httplib::Request& request) {
    if (!is_json(request)) {
        return problem(ProblemKind::UnsupportedMediaType,
                       std::string(texts::json_content_type_required));
    }
    return Done{};
}

Result<nlohmann::json> json_object_of(const httplib::Request& request, const std::string& body) {
    if (auto json = require_json(request); !json) {
        return std::move(json).problem();
    }
    return parse_object(body);
}

std::optional<std::string_view> bearer_token(const httplib::Request& request) {
    const auto found = request.headers.find("Authorization");
    if (found == request.headers.end()) {
        return std::nullopt;
    }
    std::string_view value = found->second;
    constexpr std::string_view scheme = "bearer ";
    if (value.size() < scheme.size()) {
        return std::nullopt;
    }
    for (std::size_t index = 0; index < scheme.size(); ++index) {
        if (std::tolower(static_cast<unsigned char>(value[index])) != scheme[index]) {
            return std::nullopt;
        }
    }
    value.remove_prefix(scheme.size());
    while (!value.empty() && value.front() == ' ') {
        value.remove_prefix(1);
    }
    while (!value.empty() && value.back() == ' ') {
        value.remove_suffix(1);
    }
    return value.empty() ? std::nullopt : std::optional<std::string_view>(value);
}

} // namespace

void ApiServer::install_routes() {
    const std::string base = escaped_for_regex(m_settings.base_path);
    auto bound = [this](void (ApiServer::*handler)(const httplib::Request&, httplib::Response&)) {
        return [this, handler](const httplib::Request& request, httplib::Response& response) {
            (this->*handler)(request, response);
        };
    };
    using BodyHandler =
        void (ApiServer::*)(const httplib::Request&, const std::string&, httplib::Response&);
    auto with_body = [this](BodyHandler handler) {
        return httplib::Server::HandlerWithContentReader(
            [this, handler](const httplib::Request& request, httplib::Response& response,
                            const httplib::ContentReader& reader) {
                const RequestBody body = read_body(reader, m_settings.max_body_bytes);
                switch (body.outcome) {
                case BodyOutcome::Whole:
                    return (this->*handler)(request, body.bytes, response);
                case BodyOutcome::TooLarge:
                    return reply_and_close(response, 413, encode_error(texts::body_too_large));
                case BodyOutcome::Refused: {
                    // Whatever of the body is left cannot be told from the next request.
                    const int status = response.status >= 400 ? response.status : 400;
                    return reply_and_close(response, status,
                                           encode_error(status == 413 ? texts::body_too_large
                                                        : status == 415
                                                            ? texts::json_content_type_required
                                                            : texts::bad_request));
                }
                }
            });
    };
    m_server->Post(base + "/auth/login", with_body(&ApiServer::sign_in));
    m_server->Post(base + "/auth/register", with_body(&ApiServer::register_account));
    m_server->Get(base + "/connections", bound(&ApiServer::pull));
    m_server->Put(base + "/connections/sync", with_body(&ApiServer::push));
    // Last: a body sent to any other path is read under the same limit before the 404.
    m_server->Post(".*", with_body(&ApiServer::not_found));
    m_server->Put(".*", with_body(&ApiServer::not_found));
}

void ApiServer::not_found(const httplib::Request&, const std::string&,
                          httplib::Response& response) {
    reply_json(response, 404, encode_error(texts::not_found));
}

Result<SignIn> ApiServer::authenticate(const httplib::Request& request) {
    const auto token = bearer_token(request);
    if (!token) {
        return problem(ProblemKind::Unauthorized, std::string(texts::login_required));
    }
    return m_parts.tokens.authenticate(*token);
}

void ApiServer::sign_in(const httplib::Request& request, const std::string& body,
                        httplib::Response& response) {
    auto json = json_object_of(request, body);
    auto credentials = json ? decode_credentials(json.value()) : std::move(json).problem();
    if (!credentials) {
        return reply_problem(response, credentials.problem(), m_parts.log);
    }
    auto signed_in = m_parts.accounts.sign_in(credentials.value(),
                                              client_address(request, m_settings.proxy_header));
    if (!signed_in) {
        return reply_problem(response, signed_in.problem(), m_parts.log);
    }
    reply_json(response, 200, encode_signed_in(signed_in.value()));
}

void ApiServer::register_account(const httplib::Request& request, const std::string& body,
                                 httplib::Response& response) {
    auto json = json_object_of(request, body);
    auto credentials = json ? decode_credentials(json.value()) : std::move(json).problem();
    if (!credentials) {
        return reply_problem(response, credentials.problem(), m_parts.log);
    }
    auto signed_in = m_parts.accounts.register_account(
        credentials.value(), client_address(request, m_settings.proxy_header));
    if (!signed_in) {
        return reply_problem(response, signed_in.problem(), m_parts.log);
    }
    reply_json(response, 201, encode_signed_in(signed_in.value()));
}

void ApiServer::pull(const httplib::Request& request, httplib::Response& response) {
    const auto sign_in = authenticate(request);
    if (!sign_in) {
        return reply_problem(response, sign_in.problem(), m_parts.log);
    }
    auto cached = m_parts.cache.find(sign_in.value());
    if (!cached.body) {
        auto list = m_parts.lists.pull(sign_in.value());
        if (!list) {
            return reply_problem(response, list.problem(), m_parts.log);
        }
        cached.body = std::make_shared<const std::string>(encode_connections(list.value()));
        m_parts.cache.store(sign_in.value(), cached.generation, cached.body);
    }
    // Sent straight from the shared reply: lists can be large, and most pulls are repeats.
    response.status = 200;
    response.set_content_provider(
        cached.body->size(), "application/json",
        [body = cached.body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(body->data() + offset, length);
        });
}

void ApiServer::push(const httplib::Request& request, const std::string& body,
                     httplib::Response& response) {
    const auto sign_in = authenticate(request);
    if (!sign_in) {
        return reply_problem(response, sign_in.problem(), m_parts.log);
    }
    if (auto json = require_json(request); !json) {
        return reply_problem(response, json.problem(), m_parts.log);
    }
    const auto repeated = m_parts.lists.repeated_push(sign_in.value(), body);
    if (!repeated) {
        return reply_problem(response, repeated.problem(), m_parts.log);
    }
    if (repeated.value()) {
        return reply_json(response, 200, encode_saved(*repeated.value()));
    }
    auto list = decode_push_body(body, m_parts.lists.limits().max_connections);
    if (!list) {
        return reply_problem(response, list.problem(), m_parts.log);
    }
    const std::size_t count = list->size();
    const auto changed = m_parts.lists.push(sign_in.value(), std::move(list).value(), body);
    if (!changed) {
        return reply_problem(response, changed.problem(), m_parts.log);
    }
    // Any sign-in of the account may now see another list; a push that changed nothing
    // leaves every reply as it was.
    if (changed.value()) {
        m_parts.cache.invalidate(sign_in->account);
    }
    reply_json(response, 200, encode_saved(count));
}

} // namespace halvorin::account
