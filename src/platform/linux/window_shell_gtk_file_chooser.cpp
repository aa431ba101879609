/*
 * Answers the page's request for a file path from a native open dialog, or from an environment
 * variable under automation. The dialog does not block: a heap record keeps the page's reply until
 * the response handler answers it and releases everything. A choice, a cancellation and an
 * unreadable name each send one reply.
 */
#include "platform/linux/window_shell_gtk_parts.h"
#include "platform/web_shell/client_chooser.h"

#include <gtk/gtk.h>
#include <optional>
#include <string>
#include <webkit2/webkit2.h>

namespace halvorin::gtk_shell {

namespace {

// The page's call, kept until the operator answers the chooser.
struct WaitingCall {
    // Both members are owned references, released in on_response.
    WebKitScriptMessageReply* reply;
    JSCContext* js;
};

// An empty path stands for a cancelled choice and is still sent as a value, not as a rejection.
void answer(WebKitScriptMessageReply* reply, JSCContext* js,
            const std::optional<std::string>& path) {
    send_reply(reply, js, web_shell::choose_client_request,
               {CommandReply::Kind::Value, web_shell::chosen_path_value(path)});
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* call = static_cast<WaitingCall*>(data);
    gchar* name = response == GTK_RESPONSE_ACCEPT
                      ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))
                      : nullptr;
    // Paths travel as UTF-8 text; a name that is not cannot reach the back end as it is.
    gchar* text =
        name != nullptr ? g_filename_to_utf8(name, -1, nullptr, nullptr, nullptr) : nullptr;
    // No name means cancelled; a name without text means that the conversion to UTF-8 failed,
    // which is a rejection.
    if (name != nullptr && text == nullptr) {
        send_reply(call->reply, call->js, web_shell::choose_client_request,
                   {CommandReply::Kind::Rejection, "파일 이름을 읽을 수 없습니다."});
    } else {
        answer(call->reply, call->js,
               text != nullptr ? std::optional<std::string>(text) : std::nullopt);
    }
    g_free(text);
    g_free(name);
    webkit_script_message_reply_unref(call->reply);
    g_object_unref(call->js);
    delete call;
    g_object_unref(dialog);
}

} // namespace

void choose_client_file(WebKitWebView* view, WebKitScriptMessageReply* reply, JSCContext* js,
                        std::string_view arguments_json) {
    // No dialog opens for a controlled view. An unset or empty variable answers just like a
    // cancelled dialog.
    if (webkit_web_view_is_controlled_by_automation(view)) {
        const char* chosen = g_getenv(web_shell::automation_chosen_file_variable.data());
        answer(reply, js,
               chosen != nullptr && *chosen != '\0' ? std::optional<std::string>(chosen)
                                                    : std::nullopt);
        return;
    }
    // For a view outside any window this returns the view's topmost ancestor, hence the check
    // before it is used as parent.
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        web_shell::choose_client_title.data(), GTK_IS_WINDOW(window) ? GTK_WINDOW(window) : nullptr,
        GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    if (const auto folder = web_shell::chooser_start_folder(arguments_json)) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder->c_str());
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // The bridge's handler returns while the dialog is open, so the reply and context need
    // references of their own.
    auto* call = new WaitingCall{webkit_script_message_reply_ref(reply),
                                 static_cast<JSCContext*>(g_object_ref(js))};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), call);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace halvorin::gtk_shell
