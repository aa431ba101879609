/*
 * Checks request bodies and takes typed values out of them in two steps: parse_object establishes
 * that the text is a JSON object, then the decoders look members up in it. A failure travels back
 * as a bad request inside the Result, and the first one found ends the decoding.
 */
#include "http/request_decoding.h"

#include "core/texts.h"

namespace halvorin::account {

namespace {

using nlohmann::json;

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
    // The false turns parse exceptions off, so malformed text comes back as a discarded value,
    // tested next.
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded()) {
        return bad_request(std::string(texts::malformed_json));
    }
    if (!parsed.is_object()) {
        return bad_request(std::string(texts::body_not_object));
    }
    return parsed;
}

std::optional<std::string> parse_machine_id(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    std::string folded(text);
    for (std::size_t index = 0; index < folded.size(); ++index) {
        char& c = folded[index];
        // Places counted from 0 in 8-4-4-4-12: the first hyphen follows 8 digits, the second is at
        // 8 + 1 + 4 = 13, then 18 and 23.
        const bool hyphen_place = index == 8 || index == 13 || index == 18 || index == 23;
        if (hyphen_place) {
            if (c != '-') {
                return std::nullopt;
            }
            continue;
        }
        // Folding comes before the digit test, which knows lower case only; the same id sent in
        // either case gives one text.
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return std::nullopt;
        }
    }
    return folded;
}

Result<std::string> decode_text(const nlohmann::json& body, const char* key) {
    return text_member(body, key, key);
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
    Credentials credentials{std::move(username).value(), std::move(password).value(), std::nullopt};
    const auto machine = body.find("machine");
    if (machine != body.end() && !machine->is_null()) {
        // A number or an object here ends like a malformed UUID, in a refusal; only an absent or
        // null machine is passed over.
        const auto parsed = machine->is_string()
                                ? parse_machine_id(machine->get_ref<const std::string&>())
                                : std::nullopt;
        if (!parsed) {
            return bad_request(texts::invalid_machine);
        }
        credentials.machine = parsed;
    }
    return credentials;
}

} // namespace halvorin::account
