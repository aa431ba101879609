#include "platform/linux/window_shell_gtk.h"

#include "platform/linux/window_shell_gtk_parts.h"
#include "platform/web_shell/close_question.h"

#include <csignal>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <string>
#include <webkit2/webkit2.h>

namespace halvorin {

namespace {

std::string user_folder(const char* base, const std::string& identifier) {
    gchar* path = g_build_filename(base, identifier.c_str(), nullptr);
    std::string text = path;
    g_free(path);
    return text;
}

// Local storage outlives the run only in a website data folder of our own.
WebKitWebContext* new_web_context(const AppIdentity& identity) {
    const std::string data = user_folder(g_get_user_data_dir(), identity.identifier);
    const std::string cache = user_folder(g_get_user_cache_dir(), identity.identifier);
    // An identifier of "demo" usually puts local storage under ~/.local/share/demo and the cache
    // under ~/.cache/demo.
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // One page for the window's whole life, never navigated away from: no cache to keep.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer shell) {
    return static_cast<GtkWindowShell*>(shell)->close_requested() ? FALSE : TRUE;
}

// A page that could not take the question (not loaded, or busy failing) must not keep the
// window open for good.
void on_close_question_asked(GObject* view, GAsyncResult* result, gpointer shell) {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    bool taken = false;
    if (value != nullptr) {
        gchar* json = jsc_value_to_json(value, 0);
        taken = json != nullptr && web_shell::page_took_close_question(json);
        g_free(json);
        g_object_unref(value);
    }
    if (error != nullptr) {
        g_error_free(error);
    }
    if (!taken) {
        static_cast<GtkWindowShell*>(shell)->destroy_window();
    }
}

gboolean destroy_when_idle(gpointer shell) {
    static_cast<GtkWindowShell*>(shell)->destroy_window();
    return G_SOURCE_REMOVE;
}

void on_destroy(GtkWidget*, gpointer shell) {
    static_cast<GtkWindowShell*>(shell)->window_event(WindowEvent::Destroyed);
    gtk_main_quit();
}

gboolean on_terminate(gpointer shell) {
    static_cast<GtkWindowShell*>(shell)->destroy_window();
    return G_SOURCE_CONTINUE;
}

} // namespace

// run reads this choice once while building the view, so a later call does not affect an open
// window.
void GtkWindowShell::register_link_opener(LinkOpener opener) {
    m_link_clicks = opener.clicks;
}

void GtkWindowShell::register_command_handler(CommandHandler handler) {
    m_command_handler = std::move(handler);
}

void GtkWindowShell::register_window_event_handler(WindowEventHandler handler) {
    m_window_event_handler = std::move(handler);
}

void GtkWindowShell::register_close_request_handler(CloseRequestHandler handler) {
    m_close_request_handler = std::move(handler);
}

void GtkWindowShell::window_event(WindowEvent event) {
    if (event == WindowEvent::Destroyed) {
        m_window = nullptr;
        m_view = nullptr;
    }
    if (m_window_event_handler) {
        m_window_event_handler(m_window_label, event);
    }
}

bool GtkWindowShell::close_requested() {
    window_event(WindowEvent::CloseRequested);
    const std::size_t running = m_close_request_handler ? m_close_request_handler() : 0;
    if (running == 0 || m_view == nullptr) {
        return true;
    }
    const std::string script = web_shell::close_question_script(running);
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, on_close_question_asked, this);
    return false;
}

// Never from inside a call of the page's: its reply goes out first.
void GtkWindowShell::close_window() {
    g_idle_add(destroy_when_idle, this);
}

void GtkWindowShell::destroy_window() {
    if (m_window != nullptr) {
        gtk_widget_destroy(m_window);
    }
}

Result<void> GtkWindowShell::run(const AppContext& context) {
    g_set_prgname(context.identity.identifier.c_str());
    g_set_application_name(context.identity.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return fail(std::string("cannot open the display") +
                    (display != nullptr ? std::string(" ") + display : std::string()));
    }
    // The installed package puts the icon under this name in the icon theme.
    gtk_window_set_default_icon_name(context.identity.identifier.c_str());
    const bool automation = gtk_shell::automation_requested();

    WebKitWebContext* web_context = new_web_context(context.identity);
    gtk_shell::serve_assets(web_context, context.assets);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                              "user-content-manager", content,
                                              "is-controlled-by-automation", automation, nullptr));
    m_view = view;
    gtk_shell::install_bridge(view, &m_command_handler);
    if (m_link_clicks == LinkClicks::Intercepted) {
        gtk_shell::intercept_link_clicks(view);
    }
    gtk_shell::refuse_new_windows(view);
    gtk_shell::set_browser_tools(view);

    m_window_label = context.window.label;
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(m_window);
    gtk_window_set_title(window, context.window.title.c_str());
    gtk_window_set_default_size(window, context.window.width, context.window.height);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window, context.window.resizable == Resizable::Yes);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
    gtk_shell::handle_downloads(web_context, m_window,
                                automation ? gtk_shell::DownloadDestination::DownloadsFolder
                                           : gtk_shell::DownloadDestination::AskOperator);
    if (automation) {
        gtk_shell::allow_automation(web_context, view, m_window, context.identity);
    }
    const guint terminate = g_unix_signal_add(SIGTERM, on_terminate, this);

    webkit_web_view_load_uri(view, gtk_shell::page_uri(context.window.entry).c_str());
    gtk_widget_show_all(m_window);
    gtk_widget_grab_focus(GTK_WIDGET(view));
    gtk_window_present(window);
    gtk_main();

    g_source_remove(terminate);
    g_object_unref(content);
    g_object_unref(web_context);
    return {};
}

std::unique_ptr<WindowShell> create_window_shell() {
    return std::make_unique<GtkWindowShell>();
}

} // namespace halvorin
