#include "lib/run.h"

#include "lib/built_in_assets.h"
#include "lib/dispatch.h"
#include "platform/environment.h"
#include "platform/window_shell.h"
#include "program_version.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

namespace halvorin {

namespace {

constexpr int fatal_exit_status = 101;

// The windowed program has no console: the line is for whoever started it from a terminal.
[[noreturn]] void exit_fatally(std::string_view message) {
    std::cerr << message << std::endl;
    // std::exit does not unwind the stack, so the shell and the manager that `run` holds are not
    // destroyed on this path.
    std::exit(fatal_exit_status);
}

// The window's own command: the operator confirmed closing while sessions run.
constexpr std::string_view close_window_command = "close_window";

CommandReply answer_call(GuardedManager& manager, std::string_view command,
                         std::string_view arguments_json) {
    nlohmann::json arguments;
    try {
        // The parser throws on malformed text. Caught here, that becomes a rejection before the
        // manager is locked, and the parse error does not reach the shell.
        arguments = nlohmann::json::parse(arguments_json);
    } catch (const nlohmann::json::exception& error) {
        return {CommandReply::Kind::Rejection,
                std::string("the arguments are not valid JSON: ") + error.what()};
    }
    DispatchResult result = dispatch(manager, command, arguments);
    if (result.kind == DispatchResult::Kind::Success) {
        return {CommandReply::Kind::Value, std::move(result.payload)};
    }
    // Failure and Refusal both end up as a rejection; from here on only the payload text tells
    // them apart.
    return {CommandReply::Kind::Rejection, std::move(result.payload)};
}

AppIdentity application_identity() {
    return AppIdentity{
        .product_name = "Halvorin Manager",
        .version = program_version,
        .identifier = "com.halvorin.manager",
        .description = "Always-on multi-connection remote desktop manager",
    };
}

WindowConfig main_window_config() {
    return WindowConfig{
        .label = "main",
        .title = "Halvorin Manager",
        .entry = "/index.html",
        .width = 900,
        .height = 650,
        .resizable = Resizable::Yes,
    };
}

Result<AppContext> build_application_context(std::span<const Asset> assets) {
    AppContext context{
        .identity = application_identity(),
        .window = main_window_config(),
        .assets = assets,
    };
    // Keys are compared whole: an asset under "index.html", without the leading slash, does not
    // count as the entry page.
    const bool has_entry = std::any_of(assets.begin(), assets.end(), [&](const Asset& asset) {
        return asset.key == context.window.entry;
    });
    if (!has_entry) {
        return fail("the built-in assets lack the page " + context.window.entry);
    }
    return context;
}

} // namespace

void run() {
    const std::unique_ptr<WindowShell> shell = create_window_shell();
    shell->register_link_opener(LinkOpener{.clicks = LinkClicks::Intercepted});

    GuardedManager manager(Environment::system());
    // Commands run on the window's thread, which must never wait for the network.
    (void)manager.with([](ConnectionManager& m) { m.ask_online_in_background(); });

    WindowShell& window = *shell;
    shell->register_command_handler(
        [&manager, &window](std::string_view command, std::string_view arguments_json) {
            if (command == close_window_command) {
                window.close_window();
                return CommandReply{CommandReply::Kind::Value, "null"};
            }
            return answer_call(manager, command, arguments_json);
        });
    shell->register_close_request_handler([&manager] { return sessions_a_close_ends(manager); });
    // Only the window's end stops the clients.
    shell->register_window_event_handler([&manager](std::string_view, WindowEvent event) {
        if (event == WindowEvent::Destroyed) {
            shut_down(manager);
        }
    });

    Result<AppContext> context = build_application_context(built_in_assets());
    if (!context) {
        exit_fatally("error while building the application context: " + context.error());
    }
    if (Result<void> ran = shell->run(*context); !ran) {
        exit_fatally("error while running Halvorin: " + ran.error());
    }
}

} // namespace halvorin
