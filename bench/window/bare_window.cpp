// The reference of the window benchmark: the plainest WebKitGTK window, 900 by 650, showing
// one page file.
//   halvorin_bare_window PAGE.html

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

// Destroying the window emits its "destroy" signal, which main ties to gtk_main_quit, so SIGTERM
// ends the main loop and the program returns 0. Removing the source keeps a second SIGTERM from
// reaching the destroyed widget.
gboolean on_terminate(gpointer window) {
    gtk_widget_destroy(GTK_WIDGET(window));
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char** argv) {
    // gtk_init_check returns false when there is no display, where gtk_init would end the program
    // itself.
    if (argc != 2 || !gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "usage: halvorin_bare_window PAGE.html (with a display)\n");
        return 2;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 650);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // GLib runs this callback from the main loop, not inside the signal handler, so it may call
    // GTK.
    g_unix_signal_add(SIGTERM, on_terminate, window);

    gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
    if (uri == nullptr) {
        std::fprintf(stderr, "halvorin_bare_window: %s is not an absolute path\n", argv[1]);
        return 2;
    }
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
