#pragma once

#include "platform/window_shell.h"

#include <span>
#include <string>
#include <string_view>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace halvorin::web_shell {
struct FileChooser;
}

// The pieces that the GTK shell puts together, one file each.
namespace halvorin::gtk_shell {

// Serves the asset table under our own scheme; returns nothing, the table must outlive the
// context.
void serve_assets(WebKitWebContext* context, std::span<const Asset> assets);
std::string page_uri(std::string_view key);
// Whether `uri` is one of our own pages rather than one the view was led away to.
bool is_own_page(const char* uri);
// The pattern of user-content allow lists that matches our own pages.
const char* own_pages_pattern();

// Puts window.__HALVORIN__ into our own pages and routes their calls to `handler`, which
// must outlive the view.
void install_bridge(WebKitWebView* view, const CommandHandler* handler);
// Settles one call of the page: {json: the result's text} or {error: text}.
void send_reply(WebKitScriptMessageReply* reply, JSCContext* js, const CommandReply& answer);
// Answers the page's request for a file with the system's chooser over the window, once the
// operator has chosen; under automation at once, without a dialog.
void choose_file(WebKitWebView* view, WebKitScriptMessageReply* reply, JSCContext* js,
                 const web_shell::FileChooser& chooser, std::string_view arguments_json);

// The web view's developer tools, its own keys (reload, print, ...) and the context menu's
// items but editing: on only in a build for the page's developers (web_shell/browser_tools.h).
void set_browser_tools(WebKitWebView* view);

// Sends outside-link clicks to the system's handlers and keeps new windows from opening.
void intercept_link_clicks(WebKitWebView* view);
void refuse_new_windows(WebKitWebView* view);

enum class DownloadDestination { AskOperator, DownloadsFolder };
// Saves the page's downloads: the operator picks the place, starting in the Downloads folder, or,
// when nobody is there to ask, the file goes straight into that folder under a free name.
void handle_downloads(WebKitWebContext* context, GtkWidget* window,
                      DownloadDestination destination);

// Whether the program was started with --automation, for WebDriver.
bool automation_requested();
// Hands the main view to a WebDriver session, and lets the session close the window.
void allow_automation(WebKitWebContext* context, WebKitWebView* view, GtkWidget* window,
                      const AppIdentity& identity);

} // namespace halvorin::gtk_shell
