#pragma once

#include "platform/windows/windows_headers.h"

namespace halvorin::webview2 {

// While it lives, closing an attached console (or Ctrl+C, log-off, shut-down) ends the window
// without asking and waits a little for the shutdown that follows, so
// that the started clients are gone before the system ends the process.
class ConsoleCloseGuard {
  public:
    explicit ConsoleCloseGuard(HWND window);
    ConsoleCloseGuard(const ConsoleCloseGuard&) = delete;
    ConsoleCloseGuard& operator=(const ConsoleCloseGuard&) = delete;
    ~ConsoleCloseGuard();

    // Called once the window's end has run its course.
    void shutdown_finished();
};

} // namespace halvorin::webview2
