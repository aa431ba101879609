#pragma once

#include "platform/result.h"
#include "platform/windows/webview2_com.h"

#include <deque>

namespace halvorin::webview2 {

// Saves the page's downloads where the operator says, in the system's save dialog that starts
// in the Downloads folder. The dialog never opens inside the runtime's event: the download
// waits under a deferral until the window's own message comes round.
class DownloadSaver {
  public:
    // The message, posted to the window, on which `ask_next` runs.
    static constexpr UINT message = WM_APP + 1;

    Result<void> attach(ICoreWebView2* view, HWND window);
    void ask_next();
    // The window is going: every waiting download is refused.
    void cancel_waiting();

  private:
    struct Waiting {
        ComRef<ICoreWebView2DownloadStartingEventArgs> args;
        ComRef<ICoreWebView2Deferral> deferral;
    };
    HRESULT on_download(ICoreWebView2DownloadStartingEventArgs* args);

    HWND m_window = nullptr;
    std::deque<Waiting> m_waiting;
    bool m_asking = false;
};

} // namespace halvorin::webview2
