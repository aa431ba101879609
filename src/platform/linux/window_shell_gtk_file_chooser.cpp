/*
 * Answers a page's request for a file path. Under automation the answer comes at once from an
 * environment variable; otherwise choose_file opens a native chooser and returns, and on_response
 * settles the call when the operator is done. A WaitingCall carries the reply and the script
 * context across that gap. The page gets the path, null for a cancelled choice, or a rejection
 * when the name cannot be turned into UTF-8.
 */
#include "platform/linux/window_shell_gtk_parts.h"
#include "platform/web_shell/file_chooser.h"

#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <webkit2/webkit2.h>

namespace halvorin::gtk_shell {

namespace {

// The page's call, kept until the operator answers the chooser.
struct WaitingCall {
    // Both members are counted references, taken in choose_file and given up in on_response.
    WebKitScriptMessageReply* reply;
    JSCContext* js;
};

void answer(WebKitScriptMessageReply* reply, JSCContext* js,
            const std::optional<std::string>& path) {
    send_reply(reply, js, {CommandReply::Kind::Value, web_shell::chosen_path_value(path)});
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* call = static_cast<WaitingCall*>(data);
    gchar* name = response == GTK_RESPONSE_ACCEPT
                      ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                      : nullptr;
    // Paths travel as UTF-8 text; a name that is not cannot reach the back end as it is.
    gchar* text =
        name != nullptr ? g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr) : nullptr;
    // Without this case an unreadable name would look like a cancelled dialog, since both leave
    // text null.
    if (name != nullptr && text == nullptr) {
        send_reply(call->reply, call->js,
                   {CommandReply::Kind::Rejection, "파일 이름을 읽을 수 없습니다."});
    } else {
        answer(call->reply, call->js,
               text != nullptr ? std::optional<std::string>(text) : std::nullopt);
    }
    g_free(text);
    g_free(name);
    // The reply has been sent, so the references, the record and the dialog are released here; the
    // handler must not run a second time with the same call.
    webkit_script_message_reply_unref(call->reply);
    g_object_unref(call->js);
    delete call;
    g_object_unref(dialog);
}

void add_types(GtkFileChooser* dialog, const web_shell::FileChooser& chooser) {
    for (const web_shell::FileType& type : chooser.types) {
        GtkFileFilter* filter = gtk_file_filter_new();
        // The label is a string view, which promises no final zero, so a std::string is made for
        // the C call.
        gtk_file_filter_set_name(filter, std::string(type.label).c_str());
        // GTK's patterns tell the letter cases apart; files from Windows often end in .CSV.
        for (const std::string& pattern :
             web_shell::type_patterns(type, web_shell::LetterCase::Either)) {
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
        // The chooser takes the filter over; the first one added is in force.
        gtk_file_chooser_add_filter(dialog, filter);
    }
}

} // namespace

void choose_file(WebKitWebView* view, WebKitScriptMessageReply* reply, JSCContext* js,
                 const web_shell::FileChooser& chooser, std::string_view arguments_json) {
    // This branch replies before it returns, so it needs no references of its own.
    if (webkit_web_view_is_controlled_by_automation(view)) {
        const char* chosen = g_getenv(web_shell::automation_chosen_file_variable.data());
        answer(reply, js,
               chosen != nullptr && *chosen != '\0' ? std::optional<std::string>(chosen)
                                                    : std::nullopt);
        return;
    }
    const bool saving = chooser.action == web_shell::ChooserAction::Save;
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // The topmost widget is a window only when the view has been placed in one; otherwise the
    // dialog opens without a parent.
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        std::string(chooser.title).c_str(), GTK_IS_WINDOW(window) ? GTK_WINDOW(window) : nullptr,
        saving ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* files = GTK_FILE_CHOOSER(dialog);
    add_types(files, chooser);
    if (const auto folder = web_shell::chooser_start_folder(arguments_json)) {
        gtk_file_chooser_set_current_folder(files, folder->c_str());
    }
    if (saving) {
        gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
        gtk_file_chooser_set_current_name(files, std::string(chooser.suggested_name).c_str());
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    auto* call = new WaitingCall{webkit_script_message_reply_ref(reply),
                                 static_cast<JSCContext*>(g_object_ref(js))};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace halvorin::gtk_shell
