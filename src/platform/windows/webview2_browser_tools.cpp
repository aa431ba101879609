#include "platform/web_shell/browser_tools.h"
#include "platform/windows/webview2_page.h"

namespace halvorin::webview2 {

// Each setting is worth having where the runtime takes it; one it refuses leaves the page
// working, so nothing here stops the window.
void set_browser_tools(ICoreWebView2* view) {
    ComRef<ICoreWebView2Settings> settings;
    if (FAILED(view->get_Settings(settings.put())) || !settings) {
        return;
    }
    const BOOL on = web_shell::browser_tools ? TRUE : FALSE;
    settings->put_AreDevToolsEnabled(on);
    // No menu at all: the engine's has reload, print, save and the inspector, and it cannot be
    // cut down without a newer interface; cut, copy and paste keep their keys in fields.
    settings->put_AreDefaultContextMenusEnabled(on);
    settings->put_IsStatusBarEnabled(on);
    // Reload (F5, Ctrl+R), print, find, the inspector and the rest of the browser's own keys;
    // the editing keys stay.
    if (const auto third = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
        third->put_AreBrowserAcceleratorKeysEnabled(on);
    }
}

} // namespace halvorin::webview2
