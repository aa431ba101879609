#pragma once

#include "platform/window_shell.h"

#include <optional>
#include <string>
#include <string_view>

// The bridge of a web view that carries messages as JSON text both ways (WebView2): the
// script the page gets, and the native side's answer to one message.
namespace halvorin::web_shell {

// Defines window.__HALVORIN__.invoke(command, args, options) on our own pages only; each call
// posts {id, command, args} and settles when the reply with the same id comes back.
std::string_view message_bridge_script();

enum class MessageSource { OwnPage, Elsewhere };
// Runs the call that `message_json` carries and returns the reply to post back:
// {"id":ID,"ok":VALUE} or {"id":ID,"error":TEXT}. A message without a usable id gets no
// reply (an empty string): nobody waits for it.
std::string answer_bridge_message(std::string_view message_json, MessageSource source,
                                  const CommandHandler& handler);

// A call that the shell answers itself, later, once the operator has chosen.
struct ShellRequest {
    // The call's id as the page wrote it, for the reply.
    std::string id_json;
    std::string command;
    std::string arguments_json;
};
// The call in `message_json` when it is our own page's and `is_shell_request` takes its
// command; anything else goes to answer_bridge_message, which refuses what it cannot run.
std::optional<ShellRequest> shell_request_in(std::string_view message_json, MessageSource source,
                                             bool (*is_shell_request)(std::string_view));
// {"id":ID,"ok":VALUE}; `value_json` must be JSON.
std::string shell_reply(const ShellRequest& request, std::string_view value_json);

} // namespace halvorin::web_shell
