#include "platform/windows/window_shell_webview2_console.h"

#include "platform/windows/handle.h"
#include "platform/windows/window_shell_webview2_window.h"

#include <atomic>

namespace halvorin::webview2 {

namespace {

// The system calls the handler on a thread of its own, with no context: the state is global
// and there is one window.
constexpr DWORD shutdown_wait_ms = 5000;
std::atomic<HWND> g_window{nullptr};
Handle g_finished;

BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        break;
    default:
        return FALSE;
    }
    HWND window = g_window.load();
    // Ctrl+C, a closed console or the end of the session leave no time to ask the operator.
    if (window == nullptr || !::PostMessageW(window, close_now_message, 0, 0)) {
        return FALSE;
    }
    ::WaitForSingleObject(g_finished.get(), shutdown_wait_ms);
    return TRUE;
}

} // namespace

ConsoleCloseGuard::ConsoleCloseGuard(HWND window) {
    g_finished.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    g_window.store(window);
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

ConsoleCloseGuard::~ConsoleCloseGuard() {
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    g_window.store(nullptr);
    // A handler still waiting returns at once; the event itself stays until the next guard.
    shutdown_finished();
}

void ConsoleCloseGuard::shutdown_finished() {
    g_window.store(nullptr);
    if (g_finished.valid()) {
        ::SetEvent(g_finished.get());
    }
}

} // namespace halvorin::webview2
