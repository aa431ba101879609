/*
 * Runs one Win32 window around a web view on a single thread: it starts COM, finds the runtime,
 * opens the window and pumps messages until WM_DESTROY posts the quit. The view itself arrives
 * later, through completions delivered by that same loop, so message handlers have to expect an
 * empty m_controller or m_view. A start that fails inside the loop is kept in m_start_failure,
 * ends the window, and is shown once the loop is over.
 */
#include "platform/windows/window_shell_webview2.h"

#include "platform/web_shell/close_question.h"
#include "platform/web_shell/webview2_runtime.h"
#include "platform/windows/utf16.h"
#include "platform/windows/webview2_loader.h"
#include "platform/windows/window_shell_webview2_console.h"
#include "platform/windows/window_shell_webview2_window.h"

namespace halvorin {

void WebView2WindowShell::register_link_opener(LinkOpener opener) {
    // Just the click policy is kept. It goes by value to guard_navigation when the view is set up,
    // so a call after that changes nothing in a running view.
    m_link_clicks = opener.clicks;
}

void WebView2WindowShell::register_command_handler(CommandHandler handler) {
    m_command_handler = std::move(handler);
}

void WebView2WindowShell::register_window_event_handler(WindowEventHandler handler) {
    m_window_event_handler = std::move(handler);
}

void WebView2WindowShell::register_close_request_handler(CloseRequestHandler handler) {
    m_close_request_handler = std::move(handler);
}

void WebView2WindowShell::close_window() {
    // Posting lets the caller return before the window goes, and DestroyWindow then runs on the
    // window's own thread, as Win32 demands.
    if (m_window != nullptr) {
        ::PostMessageW(m_window, webview2::close_now_message, 0, 0);
    }
}

// True lets WM_CLOSE go on to DefWindowProcW, which destroys the window; false leaves the end to
// the page or to the completion below. A count of 0 closes at once; a count of 2 with a view holds
// the window open, unless ExecuteScript itself fails.
bool WebView2WindowShell::close_requested() {
    window_event(WindowEvent::CloseRequested);
    const std::size_t running = m_close_request_handler ? m_close_request_handler() : 0;
    if (running == 0 || !m_view) {
        return true;
    }
    // A page that could not take the question must not keep the window open for good.
    const auto asked = webview2::make_callback<ICoreWebView2ExecuteScriptCompletedHandler,
                                               IID_ICoreWebView2ExecuteScriptCompletedHandler>(
        [this](HRESULT result, LPCWSTR answer) {
            // The answer comes through the message loop, perhaps after the window has been
            // destroyed by another way, hence the check of m_window before DestroyWindow.
            const bool taken = SUCCEEDED(result) && answer != nullptr &&
                               web_shell::page_took_close_question(utf8_from_utf16(answer));
            if (!taken && m_window != nullptr) {
                ::DestroyWindow(m_window);
            }
            return S_OK;
        });
    const std::wstring script = utf16_from_utf8(web_shell::close_question_script(running));
    return FAILED(m_view->ExecuteScript(script.c_str(), asked.get()));
}

Result<void> WebView2WindowShell::run(const AppContext& context) {
    // WebView2 needs a single-threaded apartment whose thread pumps messages. S_FALSE, for COM
    // already started here, passes as success and is balanced by the same CoUninitialize.
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com)) {
        return fail("cannot start COM on the window's thread: " + webview2::hresult_text(com));
    }
    webview2::prefer_per_monitor_dpi();
    // Borrowed for the length of run_window. The methods that read m_context do not check it for
    // null, so they may run only within that span.
    m_context = &context;
    Result<void> ran = run_window(context);
    m_context = nullptr;
    ::CoUninitialize();
    return ran;
}

Result<void> WebView2WindowShell::run_window(const AppContext& context) {
    // Without a runtime no window opens at all, only the message.
    Result<webview2::Runtime> runtime = webview2::load_runtime();
    if (!runtime) {
        return refuse_to_start(runtime.error());
    }
    Result<std::wstring> user_data = webview2::user_data_folder(context.identity.product_name);
    if (!user_data) {
        return refuse_to_start(user_data.error());
    }
    // With `this` as the creation parameter, window_procedure sets m_window during WM_NCCREATE,
    // before this call returns.
    Result<HWND> window = webview2::create_main_window(context.window, window_procedure, this);
    if (!window) {
        return fail(window.error());
    }
    webview2::ConsoleCloseGuard console_guard(*window);
    m_console_guard = &console_guard;
    webview2::show_main_window(*window);

    const auto created =
        webview2::make_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [this](HRESULT result, ICoreWebView2Environment* environment) {
                on_environment(result, environment);
                return S_OK;
            });
    if (Result<void> started = webview2::start_environment(*runtime, *user_data, created.get());
        !started) {
        // The window's end posts WM_QUIT, so the loop below still runs, takes that message and
        // stops.
        fail_to_start(started.error());
    }

    MSG message{};
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; the comparison ends the loop on both.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    m_console_guard = nullptr;
    if (m_start_failure) {
        return refuse_to_start(*m_start_failure);
    }
    return {};
}

Result<void> WebView2WindowShell::refuse_to_start(const std::string& detail) {
    const std::wstring text = utf16_from_utf8(web_shell::missing_runtime_message(detail));
    const std::wstring caption = utf16_from_utf8(m_context->identity.product_name);
    ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return fail(detail);
}

void WebView2WindowShell::fail_to_start(std::string detail) {
    // The first failure is the one reported; a later one cannot replace it.
    if (!m_start_failure) {
        m_start_failure = std::move(detail);
    }
    // DestroyWindow runs on_destroyed before it returns, so the window, controller and view
    // members are already empty afterwards. Callers must not touch them again.
    if (m_window != nullptr) {
        ::DestroyWindow(m_window);
    }
}

void WebView2WindowShell::window_event(WindowEvent event) {
    if (m_window_event_handler) {
        m_window_event_handler(m_context->window.label, event);
    }
}

LRESULT CALLBACK WebView2WindowShell::window_procedure(HWND window, UINT message, WPARAM wparam,
                                                       LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* shell = static_cast<WebView2WindowShell*>(
            reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        shell->m_window = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(shell));
    }
    auto* shell =
        reinterpret_cast<WebView2WindowShell*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages sent before WM_NCCREATE find no shell yet, and those after on_destroyed, such as
    // WM_NCDESTROY, find the pointer cleared. Both get the default handling.
    if (shell == nullptr || shell->m_window != window) {
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
    return shell->on_message(message, wparam, lparam);
}

LRESULT WebView2WindowShell::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SIZE:
        fit_view_to_window();
        return 0;
    case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        ::SetWindowPos(m_window, nullptr, suggested->left, suggested->top,
                       suggested->right - suggested->left, suggested->bottom - suggested->top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        fit_view_to_window();
        return 0;
    }
    case WM_SETFOCUS:
        if (m_controller) {
            m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        }
        return 0;
    case webview2::DownloadSaver::message:
        m_downloads.ask_next();
        return 0;
    case webview2::FileChooser::message:
        // The view is checked after the answer, because the window may close while the dialog is
        // open.
        if (const auto reply = m_chooser.answer_next(); reply && m_view) {
            m_view->PostWebMessageAsJson(utf16_from_utf8(*reply).c_str());
        }
        return 0;
    case WM_CLOSE:
        // The window's end is what stops the clients: while some run, the page asks first.
        if (!close_requested()) {
            return 0;
        }
        break;
    case webview2::close_now_message:
        ::DestroyWindow(m_window);
        return 0;
    // A wparam of FALSE means that the session goes on after all.
    case WM_ENDSESSION:
        // The process may end as soon as this returns: the shutdown runs now.
        if (wparam == TRUE) {
            ::DestroyWindow(m_window);
        }
        return 0;
    case WM_DESTROY:
        on_destroyed();
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(m_window, message, wparam, lparam);
}

void WebView2WindowShell::on_destroyed() {
    // The handler runs first, while the view still exists, and finishes before the console's
    // thread is released at the end.
    window_event(WindowEvent::Destroyed);
    m_downloads.cancel_waiting();
    m_chooser.forget_waiting();
    if (m_controller) {
        m_controller->Close();
    }
    m_view.reset();
    m_controller.reset();
    m_environment.reset();
    ::SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
    // A null m_window tells completions still under way that they have nothing left to do.
    m_window = nullptr;
    ::PostQuitMessage(0);
    // This comes last: it wakes the waiting console handler, and once that returns the system may
    // end the process.
    if (m_console_guard != nullptr) {
        m_console_guard->shutdown_finished();
    }
}

std::unique_ptr<WindowShell> create_window_shell() {
    return std::make_unique<WebView2WindowShell>();
}

} // namespace halvorin
