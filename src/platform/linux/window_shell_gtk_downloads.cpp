/*
 * Decides where WebKit writes a download. A signal on the context hooks each download as it
 * starts; when its destination is asked for, the code either picks a free name in the downloads
 * folder or shows a save dialog that answers later. A download with no usable destination, or
 * whose dialog is dismissed, is cancelled. All handlers share one record, owned by the context's
 * signal connection.
 */
#include "platform/linux/folders_linux.h"
#include "platform/linux/window_shell_gtk_parts.h"
#include "platform/web_shell/download_name.h"

#include <filesystem>
#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <system_error>
#include <webkit2/webkit2.h>

namespace halvorin::gtk_shell {

namespace {

struct Downloads {
    // Borrowed, as the parent for the save dialog.
    GtkWidget* window;
    DownloadDestination destination;
};

// Empty if the folder is unknown or cannot be made. Saving straight into it then cancels the
// download, while the dialog merely opens without a start folder.
std::optional<std::filesystem::path> downloads_folder() {
    auto folder = LinuxFolders().downloads();
    if (!folder) {
        return std::nullopt;
    }
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error) {
        return std::nullopt;
    }
    return folder;
}

void set_destination(WebKitDownload* download, const std::filesystem::path& path) {
    // The destination is handed over as a URI, so a space in the path becomes %20. A path that is
    // not absolute cannot be converted and cancels the download.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
        webkit_download_cancel(download);
        return;
    }
    webkit_download_set_destination(download, uri);
    g_free(uri);
}

// Nothing is replaced without the operator's word: a taken name becomes "name (1).ext", and
// the engine still refuses to overwrite should the name be taken before it writes.
void save_into_downloads(WebKitDownload* download, const std::string& name) {
    const auto folder = downloads_folder();
    if (!folder) {
        webkit_download_cancel(download);
        return;
    }
    const std::filesystem::path file = name;
    // Only the last suffix counts as the extension: "data.tar.gz" becomes "data.tar (1).gz", and
    // ".profile" becomes ".profile (1)".
    const std::string stem = file.stem().string();
    const std::string extension = file.extension().string();
    std::filesystem::path target = *folder / file;
    std::error_code error;
    // A failed check also enters the loop, where it cancels the download instead of passing for a
    // free name. Numbers up to 9999 are tried.
    for (int n = 1; std::filesystem::exists(target, error) || error; ++n) {
        if (error || n > 9999) {
            webkit_download_cancel(download);
            return;
        }
        target = *folder / (stem + " (" + std::to_string(n) + ")" + extension);
    }
    webkit_download_set_allow_overwrite(download, FALSE);
    set_destination(download, target);
}

// Runs after the dialog has closed, and releases both the dialog and the download reference taken
// when it was shown.
void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* download = static_cast<WebKitDownload*>(data);
    // Stays null on cancel, and also when the chosen place has no local path.
    gchar* path = response == GTK_RESPONSE_ACCEPT
                      ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                      : nullptr;
    if (path != nullptr) {
        // The chooser has asked before replacing a file.
        webkit_download_set_allow_overwrite(download, TRUE);
        set_destination(download, path);
        g_free(path);
    } else {
        webkit_download_cancel(download);
    }
    g_object_unref(download);
    g_object_unref(dialog);
}

void ask_where_to_save(WebKitDownload* download, const std::string& name, GtkWidget* window) {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(web_shell::save_dialog_title.data(), GTK_WINDOW(window),
                                    GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // on_save_response allows overwriting on the strength of this question, so the two belong
    // together.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (const auto folder = downloads_folder()) {
        gtk_file_chooser_set_current_folder(chooser, folder->c_str());
    }
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The extra reference keeps the download alive while the dialog is open; this function returns
    // at once.
    g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), g_object_ref(download));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    const auto* downloads = static_cast<const Downloads*>(data);
    // A missing suggestion is passed on as an empty name.
    const std::string name = web_shell::download_file_name(suggested != nullptr ? suggested : "");
    if (downloads->destination == DownloadDestination::DownloadsFolder) {
        save_into_downloads(download, name);
    } else {
        ask_where_to_save(download, name, downloads->window);
    }
    // TRUE claims the decision for this code, even where the dialog sets the destination later.
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    // Borrows the shared record; only the context's connection frees it.
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
}

void forget_downloads(gpointer data, GClosure*) {
    delete static_cast<Downloads*>(data);
}

} // namespace

void handle_downloads(WebKitWebContext* context, GtkWidget* window,
                      DownloadDestination destination) {
    g_signal_connect_data(context, "download-started", G_CALLBACK(on_download_started),
                          new Downloads{window, destination}, forget_downloads, GConnectFlags{});
}

} // namespace halvorin::gtk_shell
