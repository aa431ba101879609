#pragma once

#include "platform/window_shell.h"

typedef struct _GtkWidget GtkWidget;

namespace halvorin {

// GTK 3 with WebKitGTK: one top-level window holding one web view.
class GtkWindowShell final : public WindowShell {
  public:
    void register_link_opener(LinkOpener opener) override;
    void register_command_handler(CommandHandler handler) override;
    void register_window_event_handler(WindowEventHandler handler) override;
    Result<void> run(const AppContext& context) override;

    // Called by the GTK signal handlers of the window.
    void window_event(WindowEvent event);
    void close_window();

  private:
    LinkClicks m_link_clicks = LinkClicks::LeftToWebView;
    CommandHandler m_command_handler;
    WindowEventHandler m_window_event_handler;
    std::string m_window_label;
    GtkWidget* m_window = nullptr;
};

} // namespace halvorin
