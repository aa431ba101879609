/*
 * Lets a WebKit automation session drive the program's one window when it was started with the
 * automation flag. When a session starts, it is told the application's name and version and is
 * given the existing view instead of a new one. Closing that view destroys the window, which also
 * ends the main loop.
 */
#include "platform/linux/window_shell_gtk_parts.h"

#include <cstdio>
#include <fstream>
#include <gtk/gtk.h>
#include <iterator>
#include <string>
#include <webkit2/webkit2.h>

namespace halvorin::gtk_shell {

namespace {

constexpr std::string_view automation_flag = "--automation";

// The view is borrowed; the identity is copied, so it stays valid whatever becomes of the
// caller's.
struct Automation {
    WebKitWebView* view;
    AppIdentity identity;
};

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Automation*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const auto* automation = static_cast<Automation*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, automation->identity.product_name.c_str());
    unsigned major = 0;
    unsigned minor = 0;
    unsigned micro = 0;
    // "2.10.3" sets 2, 10 and 3; "2.10" yields two numbers, and the version stays unset.
    if (std::sscanf(automation->identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro) ==
        3) {
        webkit_application_info_set_version(info, major, minor, micro);
    }
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

// A session that closes its browsing context closes our one window.
void on_view_close(WebKitWebView*, gpointer window) {
    gtk_widget_destroy(GTK_WIDGET(window));
}

void forget_automation(gpointer data, GClosure*) {
    delete static_cast<Automation*>(data);
}

} // namespace

// The program takes no arguments of its own but this one, so it reads them where the system
// keeps them instead of asking its entry point to pass them on.
bool automation_requested() {
    // Arguments are separated by NULs. In "app\0--automation\0" the first NUL is at 3, so the
    // search skips the program name and compares the 12 characters from 4 up to the NUL at 16.
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::size_t start = text.find('\0');
    while (start != std::string::npos && start + 1 < text.size()) {
        const std::size_t end = text.find('\0', start + 1);
        if (std::string_view(text).substr(start + 1, end - start - 1) == automation_flag) {
            return true;
        }
        start = end;
    }
    return false;
}

void allow_automation(WebKitWebContext* context, WebKitWebView* view, GtkWidget* window,
                      const AppIdentity& identity) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    // The context's signal connection owns the record and frees it through forget_automation; the
    // session's handler only borrows it.
    g_signal_connect_data(context, "automation-started", G_CALLBACK(on_automation_started),
                          new Automation{view, identity}, forget_automation, GConnectFlags{});
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), window);
}

} // namespace halvorin::gtk_shell
