/*
 * Runs work on the shell's own thread by way of a message-only window. adopt_calling_thread
 * creates the window and so ties it to the calling thread; after that, later posts a heap-held
 * function to it and poll_regularly sets a timer on it, and queue_procedure runs both when the
 * shell's message loop dispatches them. Nothing runs while that thread is not pumping messages.
 */
#include "ui_thread.h"

#include "platform/windows/windows_headers.h"

#include <memory>

namespace halvorin::standin {

namespace {

constexpr UINT run_work = WM_APP + 1;
constexpr UINT_PTR poll_timer = 1;
constexpr UINT poll_interval_ms = 10;

HWND queue_window = nullptr;
std::function<void()> poller;

LRESULT CALLBACK queue_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == run_work) {
        // Owns the function from here on, so it is freed after the call even if the call throws.
        const std::unique_ptr<std::function<void()>> work(
            reinterpret_cast<std::function<void()>*>(lparam));
        (*work)();
        return 0;
    }
    if (message == WM_TIMER && wparam == poll_timer) {
        if (poller) {
            poller();
        }
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

void adopt_calling_thread() {
    // A second call changes nothing: the window stays with the thread that came first.
    if (queue_window != nullptr) {
        return;
    }
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &queue_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"HalvorinWebView2StandIn";
    ::RegisterClassW(&window_class);
    // A child of HWND_MESSAGE is not shown, not enumerated among the top-level windows and gets no
    // broadcasts.
    queue_window = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0,
                                     HWND_MESSAGE, nullptr, window_class.hInstance, nullptr);
}

void later(std::function<void()> work) {
    auto queued = std::make_unique<std::function<void()>>(std::move(work));
    // Ownership passes to the message only once it is posted; if posting fails, the function is
    // freed here and does not run.
    if (::PostMessageW(queue_window, run_work, 0, reinterpret_cast<LPARAM>(queued.get()))) {
        queued.release();
    }
}

void poll_regularly(std::function<void()> poll) {
    // Replaces an earlier function, and the same timer id restarts the one timer instead of adding
    // a second.
    poller = std::move(poll);
    ::SetTimer(queue_window, poll_timer, poll_interval_ms, nullptr);
}

} // namespace halvorin::standin
