/*
 * Brings the web view up as a chain of completions on the window's thread: environment,
 * controller, view set-up, bridge script, and then the entry page. A failure on the way goes to
 * fail_to_start, which destroys the window and empties the members, so the step that failed does
 * nothing more. The window can also close between two links of the chain, which is why the later
 * steps check m_window or m_view first.
 */
#include "platform/web_shell/page_origin.h"
#include "platform/windows/utf16.h"
#include "platform/windows/webview2_page.h"
#include "platform/windows/window_shell_webview2.h"

namespace halvorin {

using webview2::hresult_text;

// The window may be gone by the time a completion comes: then it has nothing left to do.
void WebView2WindowShell::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (m_window == nullptr) {
        return;
    }
    if (FAILED(result) || environment == nullptr) {
        fail_to_start("the WebView2 environment could not be created: " + hresult_text(result));
        return;
    }
    m_environment = webview2::ComRef<ICoreWebView2Environment>::share(environment);
    const auto created =
        webview2::make_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            [this](HRESULT result, ICoreWebView2Controller* controller) {
                on_controller(result, controller);
                return S_OK;
            });
    result = environment->CreateCoreWebView2Controller(m_window, created.get());
    if (FAILED(result)) {
        fail_to_start("the WebView2 controller could not be created: " + hresult_text(result));
    }
}

void WebView2WindowShell::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (m_window == nullptr) {
        // on_destroyed ran before this controller existed and could not close it, so it is closed
        // here.
        if (controller != nullptr) {
            controller->Close();
        }
        return;
    }
    if (FAILED(result) || controller == nullptr) {
        fail_to_start("the WebView2 controller could not be created: " + hresult_text(result));
        return;
    }
    m_controller = webview2::ComRef<ICoreWebView2Controller>::share(controller);
    result = controller->get_CoreWebView2(m_view.put());
    if (FAILED(result) || !m_view) {
        fail_to_start("the WebView2 controller has no web view: " + hresult_text(result));
        return;
    }
    // Any WM_SIZE so far found no controller, so the view gets its first bounds here.
    fit_view_to_window();
    if (Result<void> ready = set_up_view(); !ready) {
        fail_to_start(ready.error());
        return;
    }
    // The window may have received WM_SETFOCUS before there was a controller to pass it to; if it
    // still has the keyboard, the view gets it now.
    if (::GetFocus() == m_window) {
        controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
}

Result<void> WebView2WindowShell::set_up_view() {
    ICoreWebView2* view = m_view.get();
    webview2::set_browser_tools(view);
    // Assets, navigation guard and downloads are in place before install_bridge can trigger the
    // navigation. The first failure ends the set-up.
    if (Result<void> served = webview2::serve_assets(view, m_environment, m_context->assets);
        !served) {
        return served;
    }
    if (Result<void> guarded = webview2::guard_navigation(view, m_link_clicks); !guarded) {
        return guarded;
    }
    if (Result<void> saving = m_downloads.attach(view, m_window); !saving) {
        return saving;
    }
    m_chooser.attach(m_window);
    // The page loads only once the bridge script is sure to run in it.
    return webview2::install_bridge(
        view, &m_command_handler,
        [this](web_shell::ShellRequest request) { m_chooser.request(std::move(request)); },
        [this] { navigate_to_entry(); });
}

void WebView2WindowShell::navigate_to_entry() {
    // The window may have closed while the script was being registered, which leaves no view to
    // navigate.
    if (!m_view) {
        return;
    }
    const std::wstring entry = utf16_from_utf8(web_shell::page_uri(m_context->window.entry));
    if (const HRESULT result = m_view->Navigate(entry.c_str()); FAILED(result)) {
        fail_to_start("the WebView2 view could not open the page: " + hresult_text(result));
    }
}

void WebView2WindowShell::fit_view_to_window() {
    RECT client{};
    // Does nothing until the controller exists. A client rectangle starts at 0, 0, so an area of
    // 1200 by 800 gives the bounds 0, 0, 1200, 800.
    if (m_controller && ::GetClientRect(m_window, &client)) {
        m_controller->put_Bounds(client);
    }
}

} // namespace halvorin
