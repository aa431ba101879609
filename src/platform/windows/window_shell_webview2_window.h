#pragma once

#include "platform/result.h"
#include "platform/window_shell.h"
#include "platform/windows/windows_headers.h"

// The top-level window that holds the web view, apart from what happens inside it.
namespace halvorin::webview2 {

// Sharp text on every monitor; a manifest or the host may have settled it already.
void prefer_per_monitor_dpi();

// Creates the window hidden, its client area `width` x `height` logical pixels at its
// monitor's scale, centred in the primary monitor's work area. `context` reaches `procedure`
// as the lpCreateParams of WM_NCCREATE.
Result<HWND> create_main_window(const WindowConfig& config, WNDPROC procedure, void* context);

// Ends the window at once, asking nothing: posted after a command's reply (the operator's
// answer to the close question) and by the console's close, when there is no one to ask.
inline constexpr UINT close_now_message = WM_APP + 3;

// Shows the window as its starter asked and gives it the keyboard.
void show_main_window(HWND window);

} // namespace halvorin::webview2
