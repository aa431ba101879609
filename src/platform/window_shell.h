#pragma once

#include "platform/result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace halvorin {

struct AppIdentity {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::string description;
};

enum class Resizable { No, Yes };

struct WindowConfig {
    std::string label;
    std::string title;
    // Key of the page in the asset table.
    std::string entry;
    // Client area in logical pixels; the window opens centred with no minimum size.
    int width = 0;
    int height = 0;
    Resizable resizable = Resizable::Yes;
};

// One page file, Brotli-compressed, under the path the web view requests.
struct Asset {
    std::string_view key;
    std::span<const std::uint8_t> compressed;
    std::size_t size = 0;
};

struct AppContext {
    AppIdentity identity;
    WindowConfig window;
    std::span<const Asset> assets;
};

enum class LinkClicks { Intercepted, LeftToWebView };

struct LinkOpener {
    LinkClicks clicks = LinkClicks::Intercepted;
};

// The answer to one bridge call: a JSON value that the page's promise resolves with, or a
// plain text that it is rejected with.
struct CommandReply {
    enum class Kind { Value, Rejection };
    Kind kind;
    std::string text;
};

// Takes a command name and its arguments as JSON text; runs on the window's thread.
using CommandHandler =
    std::function<CommandReply(std::string_view command, std::string_view arguments_json)>;

enum class WindowEvent { CloseRequested, Destroyed };

using WindowEventHandler = std::function<void(std::string_view window_label, WindowEvent event)>;

// Asked when the operator closes the window: how many running sessions a close would end. With
// none the window closes; otherwise it stays open and the page asks the operator, whose answer
// comes back as a command that calls `close_window`.
using CloseRequestHandler = std::function<std::size_t()>;

// The desktop window with its web view. Registrations come before `run`.
class WindowShell {
  public:
    virtual ~WindowShell() = default;
    virtual void register_link_opener(LinkOpener opener) = 0;
    virtual void register_command_handler(CommandHandler handler) = 0;
    virtual void register_window_event_handler(WindowEventHandler handler) = 0;
    virtual void register_close_request_handler(CloseRequestHandler handler) = 0;
    // Closes the window without asking, from the event loop once the caller has returned (a
    // command's reply goes out first); the destroyed event follows.
    virtual void close_window() = 0;
    // Creates the window and runs the event loop until the window is gone; fails with the
    // shell's description when the window cannot be shown.
    virtual Result<void> run(const AppContext& context) = 0;
};

// The shell of this system, with its default settings.
std::unique_ptr<WindowShell> create_window_shell();

} // namespace halvorin
