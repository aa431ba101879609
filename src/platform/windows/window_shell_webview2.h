#pragma once

#include "platform/window_shell.h"
#include "platform/windows/webview2_com.h"
#include "platform/windows/webview2_downloads.h"
#include "platform/windows/webview2_file_chooser.h"

#include <optional>
#include <string>

namespace halvorin {

namespace webview2 {
class ConsoleCloseGuard;
}

// A Win32 window holding one WebView2 controller, driven through the installed runtime.
class WebView2WindowShell final : public WindowShell {
  public:
    void register_link_opener(LinkOpener opener) override;
    void register_command_handler(CommandHandler handler) override;
    void register_window_event_handler(WindowEventHandler handler) override;
    void register_close_request_handler(CloseRequestHandler handler) override;
    void close_window() override;
    Result<void> run(const AppContext& context) override;

  private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam);
    LRESULT on_message(UINT message, WPARAM wparam, LPARAM lparam);
    void on_destroyed();
    void window_event(WindowEvent event);
    // Whether the window closes now; otherwise the page asks the operator first.
    bool close_requested();

    Result<void> run_window(const AppContext& context);
    // Shows the message for a runtime that is missing or does not work, and fails with it.
    Result<void> refuse_to_start(const std::string& detail);
    // Ends the window when the web view cannot be set up; `run` then refuses to start.
    void fail_to_start(std::string detail);

    // The web view's start, in the order the runtime's completions come.
    void on_environment(HRESULT result, ICoreWebView2Environment* environment);
    void on_controller(HRESULT result, ICoreWebView2Controller* controller);
    Result<void> set_up_view();
    void navigate_to_entry();
    void fit_view_to_window();

    LinkClicks m_link_clicks = LinkClicks::LeftToWebView;
    CommandHandler m_command_handler;
    WindowEventHandler m_window_event_handler;
    CloseRequestHandler m_close_request_handler;
    const AppContext* m_context = nullptr;
    HWND m_window = nullptr;
    webview2::ConsoleCloseGuard* m_console_guard = nullptr;
    std::optional<std::string> m_start_failure;
    webview2::ComRef<ICoreWebView2Environment> m_environment;
    webview2::ComRef<ICoreWebView2Controller> m_controller;
    webview2::ComRef<ICoreWebView2> m_view;
    webview2::DownloadSaver m_downloads;
    webview2::FileChooser m_chooser;
};

} // namespace halvorin
