/*
 * Turns a JSON message from the page into a command call, and the result into a JSON reply. Both
 * readers expect the same {id, command, args} shape: shell_request_in picks out the calls that the
 * shell answers later through shell_reply, and answer_bridge_message runs a call through the
 * handler at once. Replies are built by joining text, so a value has to be valid JSON before it
 * goes in.
 */
#include "platform/web_shell/bridge_messages.h"

#include "message_bridge_script.h"

#include <nlohmann/json.hpp>

namespace halvorin::web_shell {

namespace {

// With id 7, member ok and json [1,2] this gives {"id":7,"ok":[1,2]}.
std::string reply(const nlohmann::json& id, std::string_view member, const std::string& json) {
    return R"({"id":)" + id.dump() + R"(,")" + std::string(member) + R"(":)" + json + "}";
}

std::string rejection(const nlohmann::json& id, std::string_view text) {
    // By default dump throws on bytes that are not UTF-8; replace puts U+FFFD in their place, so
    // the error text still gets through.
    return reply(
        id, "error",
        nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace

std::string_view message_bridge_script() {
    return message_bridge_script_text;
}

std::string answer_bridge_message(std::string_view message_json, MessageSource source,
                                  const CommandHandler& handler) {
    // With exceptions off, broken JSON yields a discarded value, which is not an object and ends
    // at the next test.
    const nlohmann::json message = nlohmann::json::parse(message_json, nullptr, false);
    if (!message.is_object()) {
        return {};
    }
    // The id is checked first because each later refusal needs it to reach the waiting call. The
    // string "7" does not count as an integer.
    const auto id = message.find("id");
    if (id == message.end() || !id->is_number_integer()) {
        return {};
    }
    // A page the view was led away to never reaches the commands.
    if (source != MessageSource::OwnPage) {
        return rejection(*id, "the bridge answers only the application's own page");
    }
    const auto command = message.find("command");
    if (command == message.end() || !command->is_string() || !handler) {
        return rejection(*id, "the bridge received a call it cannot read");
    }
    const std::string& name = command->get_ref<const std::string&>();
    const auto arguments = message.find("args");
    if (arguments == message.end()) {
        return rejection(*id, "command `" + name + "`: the arguments are not JSON");
    }
    const CommandReply answer =
        handler(name, arguments->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    if (answer.kind == CommandReply::Kind::Rejection) {
        return rejection(*id, answer.text);
    }
    // The result is spliced into the reply as it stands, so text that is not JSON would spoil the
    // whole message.
    if (!nlohmann::json::accept(answer.text)) {
        return rejection(*id, "command `" + name + "`: its result is not JSON");
    }
    return reply(*id, "ok", answer.text);
}

std::optional<ShellRequest> shell_request_in(std::string_view message_json, MessageSource source,
                                             bool (*is_shell_request)(std::string_view)) {
    if (source != MessageSource::OwnPage) {
        return std::nullopt;
    }
    const nlohmann::json message = nlohmann::json::parse(message_json, nullptr, false);
    if (!message.is_object()) {
        return std::nullopt;
    }
    const auto id = message.find("id");
    const auto command = message.find("command");
    if (id == message.end() || !id->is_number_integer() || command == message.end() ||
        !command->is_string() || !is_shell_request(command->get_ref<const std::string&>())) {
        return std::nullopt;
    }
    // Missing arguments become an empty object here, whereas answer_bridge_message refuses such a
    // call.
    const auto arguments = message.find("args");
    return ShellRequest{
        .id_json = id->dump(),
        .command = command->get<std::string>(),
        .arguments_json =
            arguments == message.end()
                ? std::string("{}")
                : arguments->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
    };
}

std::string shell_reply(const ShellRequest& request, std::string_view value_json) {
    return R"({"id":)" + request.id_json + R"(,"ok":)" + std::string(value_json) + "}";
}

} // namespace halvorin::web_shell
