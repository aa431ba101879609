#pragma once

#include "platform/result.h"
#include "platform/web_shell/bridge_messages.h"
#include "platform/window_shell.h"
#include "platform/windows/webview2_com.h"

#include <functional>
#include <span>

// What the web view is taught before it loads the page, one file each.
namespace halvorin::webview2 {

// Answers every request for our own pages from the asset table, which must outlive the view.
Result<void> serve_assets(ICoreWebView2* view, ComRef<ICoreWebView2Environment> environment,
                          std::span<const Asset> assets);

// Takes the calls that the shell answers itself, later.
using ShellRequests = std::function<void(web_shell::ShellRequest)>;

// Gives our own pages window.__HALVORIN__ and routes their calls to `handler`, which must
// outlive the view, and the file chooser's to `shell_requests`. `registered` runs once the
// script is in place for the next document.
Result<void> install_bridge(ICoreWebView2* view, const CommandHandler* handler,
                            ShellRequests shell_requests, std::function<void()> registered);

// The engine's developer tools, context menu, status bar, zoom and browser keys: on only in a
// build for the page's developers (web_shell/browser_tools.h).
void set_browser_tools(ICoreWebView2* view);

// Keeps the view on our own pages and never lets it open a window; with Intercepted, an outside
// link that the operator followed goes to the system's handler for it.
Result<void> guard_navigation(ICoreWebView2* view, LinkClicks clicks);

} // namespace halvorin::webview2
