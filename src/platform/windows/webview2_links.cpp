/*
 * Keeps the view on the addresses it may show and sends other links to the system's opener.
 * Navigations and new-window requests both go through decide, which needs the address and whether
 * the user started it. guard_navigation registers a handler for each event, and both carry the
 * same LinkClicks value, which settles whether a link is really opened outside.
 */
#include "platform/web_shell/page_origin.h"
#include "platform/windows/webview2_page.h"

#include <shellapi.h>
#include <string>

namespace halvorin::webview2 {

namespace {

using web_shell::Navigation;

Navigation decide(const CoTaskText& uri, BOOL user_initiated) {
    return web_shell::decide_navigation(uri.utf8(), user_initiated ? web_shell::UserInitiated::Yes
                                                                   : web_shell::UserInitiated::No);
}

// Like every failure of the link opener, one without a handler is silent.
void open_outside(const CoTaskText& uri, LinkClicks clicks) {
    // With any other setting the link is dropped, though its navigation has still been cancelled.
    if (clicks == LinkClicks::Intercepted) {
        // ShellExecuteW needs a terminated string, which a view does not promise.
        const std::wstring target(uri.view());
        ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    }
}

HRESULT on_navigation(ICoreWebView2NavigationStartingEventArgs* args, LinkClicks clicks) {
    CoTaskText uri;
    BOOL user_initiated = FALSE;
    // An address or origin that cannot be read cannot be judged, so the navigation is refused.
    if (FAILED(args->get_Uri(uri.put())) || FAILED(args->get_IsUserInitiated(&user_initiated))) {
        args->put_Cancel(TRUE);
        return S_OK;
    }
    const Navigation decision = decide(uri, user_initiated);
    if (decision == Navigation::Allow) {
        return S_OK;
    }
    // Covers both remaining decisions: a link for outside must not load in the view as well.
    args->put_Cancel(TRUE);
    if (decision == Navigation::OpenOutside) {
        open_outside(uri, clicks);
    }
    return S_OK;
}

HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args, LinkClicks clicks) {
    // Set before anything can fail, so that the runtime opens no window of its own. An address
    // that decide allows opens nothing here either.
    args->put_Handled(TRUE);
    CoTaskText uri;
    BOOL user_initiated = FALSE;
    if (SUCCEEDED(args->get_Uri(uri.put())) &&
        SUCCEEDED(args->get_IsUserInitiated(&user_initiated)) &&
        decide(uri, user_initiated) == Navigation::OpenOutside) {
        open_outside(uri, clicks);
    }
    return S_OK;
}

} // namespace

Result<void> guard_navigation(ICoreWebView2* view, LinkClicks clicks) {
    const auto navigation = make_callback<ICoreWebView2NavigationStartingEventHandler,
                                          IID_ICoreWebView2NavigationStartingEventHandler>(
        [clicks](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            return on_navigation(args, clicks);
        });
    EventRegistrationToken token{};
    HRESULT result = view->add_NavigationStarting(navigation.get(), &token);
    if (FAILED(result)) {
        return fail("add_NavigationStarting failed: " + hresult_text(result));
    }
    const auto new_window = make_callback<ICoreWebView2NewWindowRequestedEventHandler,
                                          IID_ICoreWebView2NewWindowRequestedEventHandler>(
        [clicks](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            return on_new_window(args, clicks);
        });
    // The token is overwritten because neither handler is removed later. If this call fails, the
    // navigation handler stays registered.
    result = view->add_NewWindowRequested(new_window.get(), &token);
    if (FAILED(result)) {
        return fail("add_NewWindowRequested failed: " + hresult_text(result));
    }
    return {};
}

} // namespace halvorin::webview2
