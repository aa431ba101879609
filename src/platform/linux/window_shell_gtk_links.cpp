/*
 * Hands link clicks that lead outside the page to the desktop's default handler and keeps the web
 * view from opening windows. One signal handler looks at a navigation before it starts and takes
 * over only outside-link clicks; the other turns down requests for another view. Neither keeps any
 * state, so the two installers at the end can run in either order, once per view.
 */
#include "platform/linux/window_shell_gtk_parts.h"
#include "platform/web_shell/page_origin.h"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace halvorin::gtk_shell {

namespace {

constexpr guint primary_button = 1;

// A primary click without Meta or Alt, that would open a new window (target "_blank") or is
// made with Ctrl or Shift held.
bool is_outside_link_click(WebKitNavigationAction* action, WebKitPolicyDecisionType type) {
    // A link activated without the mouse reports button 0, so it fails this test as well and stays
    // with the web view.
    if (webkit_navigation_action_get_navigation_type(action) !=
            WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
        webkit_navigation_action_get_mouse_button(action) != primary_button) {
        return false;
    }
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    if ((modifiers & (GDK_META_MASK | GDK_SUPER_MASK | GDK_MOD1_MASK)) != 0) {
        return false;
    }
    return type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
           (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    // Response decisions arrive through the same signal and carry no navigation action, so they
    // must leave before the cast below.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !is_outside_link_click(action, type) ||
        !web_shell::has_outside_scheme(uri)) {
        return FALSE;
    }
    // Ignoring cancels the load in the view, and TRUE then ends the signal; after FALSE the
    // default handler would decide as well.
    webkit_policy_decision_ignore(decision);
    // Like every failure of the link opener, one without a handler is silent.
    g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    // WebKit takes a null widget as a refusal to create a view.
    return nullptr;
}

} // namespace

void intercept_link_clicks(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
}

void refuse_new_windows(WebKitWebView* view) {
    g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

} // namespace halvorin::gtk_shell
