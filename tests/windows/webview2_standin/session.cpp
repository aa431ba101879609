#include "session.h"

#include "log.h"
#include "web_view.h"

#include <string>

namespace halvorin::standin {

Session& session() {
    static Session shared;
    return shared;
}

WebView* Session::web_view() const {
    // The cast is to the fourth generation of the interface, which WebView::of takes; before a
    // view exists the answer is null.
    return view ? &WebView::of(reinterpret_cast<ICoreWebView2_4*>(view.get())) : nullptr;
}

nlohmann::json window_facts(HWND window) {
    // The extra place is for the terminator: a title of 16 characters gets a buffer of 17, cut
    // back to the 16 that were copied.
    std::wstring title(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    title.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
    RECT client{};
    ::GetClientRect(window, &client);
    return {{"title", utf8(title)},
            {"client", {client.right - client.left, client.bottom - client.top}},
            {"visible", ::IsWindowVisible(window) != FALSE},
            {"dpi", ::GetDpiForWindow(window)}};
}

} // namespace halvorin::standin
