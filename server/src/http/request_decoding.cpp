#include "http/request_decoding.h"

#include "core/texts.h"

namespace halvorin::account {

namespace {

using nlohmann::json;

Problem bad_request(std::string text) {
    return problem(ProblemKind::BadRequest, std::move(text));
}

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

Result<std::optional<std::string>> optional_text_member(const json& object, const char* key,
                                                        const std::string& path) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return bad_request(texts::missing_field(path));
    }
    if (found->is_null()) {
        return std::optional<std::string>();
    }
    if (!found->is_string()) {
        return bad_request(texts::field_not_string_or_null(path));
    }
    return std::optional<std::string>(found->get<std::string>());
}

Result<bool> boolean_member(const json& object, const char* key, const std::string& path) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return bad_request(texts::missing_field(path));
    }
    if (!found->is_boolean()) {
        return bad_request(texts::field_not_boolean(path));
    }
    return found->get<bool>();
}

Result<Connection> decode_connection(const json& element, const std::string& path) {
    if (!element.is_object()) {
        return bad_request(texts::field_not_object(path));
    }
    auto id = text_member(element, "id", path + ".id");
    if (!id) {
        return std::move(id).problem();
    }
    auto name = text_member(element, "name", path + ".name");
    if (!name) {
        return std::move(name).problem();
    }
    auto rustdesk_id = text_member(element, "rustdesk_id", path + ".rustdesk_id");
    if (!rustdesk_id) {
        return std::move(rustdesk_id).problem();
    }
    auto password = optional_text_member(element, "password", path + ".password");
    if (!password) {
        return std::move(password).problem();
    }
    auto auto_connect = boolean_member(element, "auto_connect", path + ".auto_connect");
    if (!auto_connect) {
        return std::move(auto_connect).problem();
    }
    return Connection{std::move(id).value(), std::move(name).value(),
                      std::move(rustdesk_id).value(), std::move(password).value(),
                      auto_connect.value()};
}

} // namespace

Result<nlohmann::json> parse_object(std::string_view body) {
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

Result<std::vector<Connection>> decode_push(const nlohmann::json& body, std::size_t max_length) {
    const auto found = body.find("connections");
    if (found == body.end()) {
        return bad_request(texts::missing_field("connections"));
    }
    if (!found->is_array()) {
        return bad_request(texts::field_not_array("connections"));
    }
    if (found->size() > max_length) {
        return bad_request(texts::too_many_connections(max_length));
    }
    std::vector<Connection> list;
    list.reserve(found->size());
    for (std::size_t index = 0; index < found->size(); ++index) {
        auto record =
            decode_connection((*found)[index], "connections[" + std::to_string(index) + "]");
        if (!record) {
            return std::move(record).problem();
        }
        list.push_back(std::move(record).value());
    }
    return list;
}

} // namespace halvorin::account
