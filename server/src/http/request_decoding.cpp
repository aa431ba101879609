/*
 * Reads a request body in two steps: the text becomes a JSON object first, then its members are
 * checked and moved out as typed values. Each failure comes back as a bad_request result.
 */
#include "http/request_decoding.h"

#include "core/texts.h"

namespace halvorin::account {

namespace {

using nlohmann::json;

// A member that is null is present, so it is reported as not a string rather than as missing.
Result<std::string> text_member(const json& object, const char* key, const std::string& path) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return bad_request(texts::missing_field(path));
    }
    if (!found->is_string()) {
        return bad_request(texts::field_not_string(path));
    }
    return found->get<std::string>();
}

} // namespace

Result<nlohmann::json> parse_object(std::string_view body) {
    // The false turns exceptions off: malformed text yields a discarded value, which has to be
    // tested before use.
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded()) {
        return bad_request(std::string(texts::malformed_json));
    }
    if (!parsed.is_object()) {
        return bad_request(std::string(texts::body_not_object));
    }
    return parsed;
}

Result<Credentials> decode_credentials(const nlohmann::json& body) {
    auto username = text_member(body, "username", "username");
    if (!username) {
        return std::move(username).problem();
    }
    auto password = text_member(body, "password", "password");
    if (!password) {
        return std::move(password).problem();
    }
    return Credentials{std::move(username).value(), std::move(password).value()};
}

} // namespace halvorin::account
