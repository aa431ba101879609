/*
 * Handles the page's downloads in the WebKitGTK window. When WebKit asks where a started download
 * should go, the handler either picks a free name in the Downloads folder or opens a save dialog;
 * both ways lead to set_destination. That points WebKit at a fresh private folder and hangs a
 * StagedDownload on the download object, where the failed and finished handlers find it again. The
 * finished handler moves a complete file to its target and removes the folder.
 */
#include "platform/files.h"
#include "platform/linux/folders_linux.h"
#include "platform/linux/window_shell_gtk_parts.h"
#include "platform/web_shell/download_name.h"

#include <filesystem>
#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <webkit2/webkit2.h>

namespace halvorin::gtk_shell {

namespace {

// What the handlers of one context share. The window is a borrowed pointer, used as the save
// dialog's parent, so it has to stay alive while downloads can still start.
struct Downloads {
    GtkWidget* window;
    DownloadDestination destination;
};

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

// The export holds passwords in clear. The engine writes a download with the process's umask,
// so it is written in a folder of its own that only the operator can enter, made readable by
// the operator alone, and only then moved to its place.
struct StagedDownload {
    std::filesystem::path folder;
    std::filesystem::path staged;
    std::filesystem::path target;
    // The operator chose the place and agreed to replace what is there.
    bool replace = false;
    // Set by the failed handler and read by the finished one, which WebKit emits after it.
    bool failed = false;
};

constexpr const char* staged_key = "halvorin-staged-download";

void remove_staging(const StagedDownload& staged) {
    std::error_code error;
    std::filesystem::remove_all(staged.folder, error);
}

// "name (1).ext" for the first free n; nothing when none is free.
std::optional<std::filesystem::path> free_name(const std::filesystem::path& wanted) {
    const std::filesystem::path folder = wanted.parent_path();
    const std::string stem = wanted.stem().string();
    const std::string extension = wanted.extension().string();
    std::filesystem::path target = wanted;
    std::error_code error;
    // An error from exists also enters the loop, so it ends in nothing and is not taken for a free
    // name. With report.json and report (1).json present, n reaches 2 and report (2).json is
    // returned; the last number tried is 9999.
    for (int n = 1; std::filesystem::exists(target, error) || error; ++n) {
        if (error || n > 9999) {
            return std::nullopt;
        }
        target = folder / (stem + " (" + std::to_string(n) + ")" + extension);
    }
    return target;
}

bool move_into_place(const StagedDownload& staged) {
    // The mode is narrowed while the file is still inside the private folder, so it never stands
    // at the target with the umask's wider rights.
    if (::chmod(staged.staged.c_str(), S_IRUSR | S_IWUSR) != 0) {
        return false;
    }
    if (staged.replace) {
        std::error_code error;
        // A rename cannot cross file systems, which is why the staging folder is made beside the
        // target.
        std::filesystem::rename(staged.staged, staged.target, error);
        return !error;
    }
    // Nothing is replaced without the operator's word, even a file that took the name meanwhile.
    for (int tries = 0; tries < 10; ++tries) {
        // The name is looked up again on each try, because another program can take it between the
        // look-up and the rename. If report.json is taken by now, the file becomes report
        // (1).json.
        const auto target = free_name(staged.target);
        if (!target) {
            return false;
        }
        if (rename_without_replacing(staged.staged, *target)) {
            return true;
        }
    }
    return false;
}

void on_download_failed(WebKitDownload* download, GError*, gpointer) {
    if (auto* staged =
            static_cast<StagedDownload*>(g_object_get_data(G_OBJECT(download), staged_key))) {
        staged->failed = true;
    }
}

void on_download_finished(WebKitDownload* download, gpointer) {
    auto* staged = static_cast<StagedDownload*>(g_object_get_data(G_OBJECT(download), staged_key));
    if (staged == nullptr) {
        return;
    }
    if (!staged->failed) {
        (void)move_into_place(*staged);
    }
    remove_staging(*staged);
}

void forget_staged(gpointer data) {
    delete static_cast<StagedDownload*>(data);
}

// Sends the download into a new private folder beside `target`; cancels it when none can be made.
void set_destination(WebKitDownload* download, const std::filesystem::path& target, bool replace) {
    // mkdtemp overwrites the six X's in place, so pattern then holds the real path, and it creates
    // the folder with mode 0700.
    std::string pattern = (target.parent_path() / ".halvorin-download-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        webkit_download_cancel(download);
        return;
    }
    auto* staged = new StagedDownload{.folder = pattern,
                                      .staged = std::filesystem::path(pattern) / target.filename(),
                                      .target = target,
                                      .replace = replace};
    gchar* uri = g_filename_to_uri(staged->staged.c_str(), nullptr, nullptr);
    // The download does not own the record yet, so this exit has to clean up the folder and the
    // record by hand.
    if (uri == nullptr) {
        remove_staging(*staged);
        delete staged;
        webkit_download_cancel(download);
        return;
    }
    // From here the record belongs to the download object, which has forget_staged delete it when
    // the object is destroyed.
    g_object_set_data_full(G_OBJECT(download), staged_key, staged, forget_staged);
    // Both handlers are connected before the destination is given, so that neither signal can be
    // missed.
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
}

// Nothing is replaced without the operator's word: a taken name becomes "name (1).ext".
void save_into_downloads(WebKitDownload* download, const std::string& name) {
    const auto folder = downloads_folder();
    const auto target = folder ? free_name(*folder / name) : std::nullopt;
    if (!target) {
        webkit_download_cancel(download);
        return;
    }
    set_destination(download, *target, false);
}

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* download = static_cast<WebKitDownload*>(data);
    gchar* path = response == GTK_RESPONSE_ACCEPT
                      ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                      : nullptr;
    if (path != nullptr) {
        // The chooser has asked before replacing a file.
        set_destination(download, path, true);
        g_free(path);
    } else {
        webkit_download_cancel(download);
    }
    // Gives back the reference that ask_where_to_save took to keep the download alive while the
    // dialog was open.
    g_object_unref(download);
    g_object_unref(dialog);
}

void ask_where_to_save(WebKitDownload* download, const std::string& name, GtkWidget* window) {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(web_shell::save_dialog_title.data(), GTK_WINDOW(window),
                                    GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (const auto folder = downloads_folder()) {
        gtk_file_chooser_set_current_folder(chooser, folder->c_str());
    }
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_save_response), g_object_ref(download));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    const auto* downloads = static_cast<const Downloads*>(data);
    const std::string name = web_shell::download_file_name(suggested != nullptr ? suggested : "");
    if (downloads->destination == DownloadDestination::DownloadsFolder) {
        save_into_downloads(download, name);
    } else {
        ask_where_to_save(download, name, downloads->window);
    }
    // TRUE stops the signal here, so no later handler picks another destination.
    return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
}

void forget_downloads(gpointer data, GClosure*) {
    delete static_cast<Downloads*>(data);
}

} // namespace

void handle_downloads(WebKitWebContext* context, GtkWidget* window,
                      DownloadDestination destination) {
    // The closure owns the Downloads record: GLib calls forget_downloads once the handler is
    // disconnected or the context goes away.
    g_signal_connect_data(context, "download-started", G_CALLBACK(on_download_started),
                          new Downloads{window, destination}, forget_downloads, GConnectFlags{});
}

} // namespace halvorin::gtk_shell
