#include "platform/linux/window_shell_gtk_parts.h"
#include "platform/web_shell/file_chooser.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace halvorin::gtk_shell {

namespace {

// The script above the page and the signal detail in install_bridge spell this name out; all three
// must change together.
constexpr const char* handler_name = "halvorin";

// The page's call entry. Every reply is an object built natively, {json: text} or
// {error: text}, so a rejection carries the plain text and never an Error. A result travels as
// its JSON text and is parsed here: objects that WebKit copies across from the UI process come
// with their members in no fixed order, and a list of thousands of such records is many times
// slower to walk than the same list parsed in the page.
constexpr const char* bridge_script = R"((() => {
  const channel = window.webkit.messageHandlers.halvorin;
  const parse = JSON.parse;
  function invoke(command, args = {}, options) {
    void options;
    const name = String(command);
    let sent;
    try {
      sent = channel.postMessage({ command: name, args });
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
    return sent.then((reply) => {
      if ('error' in reply) {
        return Promise.reject(reply.error);
      }
      try {
        return parse(reply.json);
      } catch {
        return Promise.reject('command `' + name + '`: its result is not JSON');
      }
    });
  }
  Object.defineProperty(window, '__HALVORIN__', {
    value: Object.freeze({ invoke }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();)";

// Borrows `value`: the caller still releases its own reference afterwards.
void reply_with(WebKitScriptMessageReply* reply, JSCContext* js, const char* member,
                JSCValue* value) {
    JSCValue* envelope = jsc_value_new_object(js, nullptr, nullptr);
    jsc_value_object_set_property(envelope, member, value);
    webkit_script_message_reply_return_value(reply, envelope);
    g_object_unref(envelope);
}

void reply_with_text(WebKitScriptMessageReply* reply, JSCContext* js, const char* member,
                     std::string_view text) {
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    JSCValue* value = jsc_value_new_string_from_bytes(js, bytes);
    reply_with(reply, js, member, value);
    g_object_unref(value);
    g_bytes_unref(bytes);
}

void reject(WebKitScriptMessageReply* reply, JSCContext* js, std::string_view text) {
    reply_with_text(reply, js, "error", text);
}

// The same JSON text with every character beyond ASCII written as a \u escape, which only
// strings can hold. The script engine keeps a text of ASCII in one byte a character, where one
// with a single Hangul syllable takes two: a list of thousands of PCs costs both processes
// megabytes less on its way to the page. `text` is UTF-8.
std::string ascii_json(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    const auto escape = [&out](unsigned unit) {
        constexpr std::string_view digits = "0123456789abcdef";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) {
            out += digits[(unit >> shift) & 0xFU];
        }
    };
    for (const char* at = text.data(); at < text.data() + text.size(); at = g_utf8_next_char(at)) {
        const auto byte = static_cast<unsigned char>(*at);
        if (byte < 0x80) {
            out += *at;
            continue;
        }
        const gunichar character = g_utf8_get_char(at);
        if (character < 0x10000) {
            escape(character);
        } else {
            escape(0xD800 + ((character - 0x10000) >> 10));
            escape(0xDC00 + ((character - 0x10000) & 0x3FF));
        }
    }
    return out;
}

} // namespace

void send_reply(WebKitScriptMessageReply* reply, JSCContext* js, const CommandReply& answer) {
    if (answer.kind == CommandReply::Kind::Rejection) {
        reject(reply, js, answer.text);
    } else {
        const std::string_view text = answer.text;
        const bool ascii =
            std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // Text that is not UTF-8 goes as it is, for the page to refuse.
        if (ascii || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
            reply_with_text(reply, js, "json", text);
        } else {
            reply_with_text(reply, js, "json", ascii_json(text));
        }
    }
}

namespace {

struct Bridge {
    WebKitWebView* view;
    // Points at the shell's own handler, which must outlive the view's content manager.
    const CommandHandler* handler;
};

// Answers a command before returning: commands run one at a time on the window's thread. Only
// the file choosers answer later, when the operator has chosen.
gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                 gpointer data) {
    const auto* bridge = static_cast<const Bridge*>(data);
    const CommandHandler* handler = bridge->handler;
    JSCContext* js = jsc_value_get_context(message);
    // A page that the view was led away to never reaches the commands.
    if (!is_own_page(webkit_web_view_get_uri(bridge->view))) {
        reject(reply, js, "the bridge answers only the application's own page");
        return TRUE;
    }
    if (!jsc_value_is_object(message) || !*handler) {
        reject(reply, js, "the bridge received a call it cannot read");
        return TRUE;
    }
    JSCValue* command = jsc_value_object_get_property(message, "command");
    JSCValue* arguments = jsc_value_object_get_property(message, "args");
    char* name = jsc_value_to_string(command);
    char* arguments_json = jsc_value_to_json(arguments, 0);
    if (arguments_json == nullptr) {
        reject(reply, js, std::string("command `") + name + "`: the arguments are not JSON");
    } else if (const auto* chooser = web_shell::file_chooser_for(name)) {
        choose_file(bridge->view, reply, js, *chooser, arguments_json);
    } else {
        send_reply(reply, js, (*handler)(name, arguments_json));
    }
    g_free(arguments_json);
    g_free(name);
    g_object_unref(arguments);
    g_object_unref(command);
    return TRUE;
}

void forget_bridge(gpointer data, GClosure*) {
    delete static_cast<Bridge*>(data);
}

} // namespace

void install_bridge(WebKitWebView* view, const CommandHandler* handler) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    // The list ends in null and limits injection to the application's own pages. Running in the
    // top frame at document start puts invoke in place before the page's scripts.
    const char* const own_pages[] = {own_pages_pattern(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // The part after "::" must equal handler_name, or the calls would not reach on_call.
    g_signal_connect_data(content, "script-message-with-reply-received::halvorin",
                          G_CALLBACK(on_call), new Bridge{view, handler}, forget_bridge,
                          GConnectFlags{});
    // Registered after the signal is connected, so no message can arrive without a receiver.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name,
                                                                           nullptr);
}

} // namespace halvorin::gtk_shell
