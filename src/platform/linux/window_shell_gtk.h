#pragma once

#include "platform/window_shell.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace halvorin {

// GTK 3 with WebKitGTK: one top-level window holding one web view.
class GtkWindowShell final : public WindowShell {
  public:
    void register_link_opener(LinkOpener opener) override;
    void register_command_handler(CommandHandler handler) override;
    void register_window_event_handler(WindowEventHandler handler) override;
    void register_close_request_handler(CloseRequestHandler handler) override;
    void close_window() override;
    Result<void> run(const AppContext& context) override;

    // Called by the GTK signal handlers of the window.
    void window_event(WindowEvent event);
    // Whether the window closes now; otherwise the page asks the operator first.
    bool close_requested();
    void destroy_window();

  private:
    LinkClicks m_link_clicks = LinkClicks::LeftToWebView;
    CommandHandler m_command_handler;
    WindowEventHandler m_window_event_handler;
    CloseRequestHandler m_close_request_handler;
    std::string m_window_label;
    GtkWidget* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
};

} // namespace halvorin
