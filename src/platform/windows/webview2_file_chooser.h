#pragma once

#include "platform/web_shell/bridge_messages.h"
#include "platform/windows/webview2_com.h"

#include <deque>
#include <optional>
#include <string>

namespace halvorin::webview2 {

// Answers the page's requests for a file with the system's open or save dialog. As with the
// downloads, the dialog never opens inside the runtime's event: the request waits until the
// window's own message comes round.
class FileChooser {
  public:
    // The message, posted to the window, on which `answer_next` runs.
    static constexpr UINT message = WM_APP + 2;

    void attach(HWND window) { m_window = window; }
    void request(web_shell::ShellRequest request);
    // Asks the operator about the next waiting request; gives the reply to post to the page.
    std::optional<std::string> answer_next();
    // The window is going: nobody waits for the answers any more.
    void forget_waiting() { m_waiting.clear(); }

  private:
    HWND m_window = nullptr;
    std::deque<web_shell::ShellRequest> m_waiting;
    bool m_asking = false;
};

} // namespace halvorin::webview2
