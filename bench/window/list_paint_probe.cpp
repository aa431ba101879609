// Preloaded into both windows of the benchmark: when a web view starts loading, it adds a user
// script that, with HALVORIN_BENCH_SIGN_IN set, stores that sign-in ({"token", "username"})
// for the page before it runs, and writes the wall-clock time in milliseconds to the file named
// by HALVORIN_BENCH_READY_FILE once the first frame showing a row of the PC list has been
// painted: the frame after the one whose rendering the list's first row reached.

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* probe_script = R"((() => {
  const signIn = %SIGN_IN%;
  if (signIn !== null) {
    localStorage.setItem('halvorin_token', signIn.token);
    localStorage.setItem('halvorin_username', signIn.username);
  }
  const painted = () =>
    requestAnimationFrame(() =>
      requestAnimationFrame(() => window.webkit.messageHandlers.halvorinBenchReady.postMessage(0)));
  const observer = new MutationObserver(() => {
    if (document.querySelector('.pc-item') !== null) {
      observer.disconnect();
      painted();
    }
  });
  observer.observe(document, { childList: true, subtree: true });
})();)";

void on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    const double now_ms = static_cast<double>(g_get_real_time()) / 1000.0;
    const char* path = std::getenv("HALVORIN_BENCH_READY_FILE");
    if (path == nullptr) {
        return;
    }
    if (FILE* file = std::fopen(path, "w")) {
        std::fprintf(file, "%.3f\n", now_ms);
        std::fclose(file);
    }
}

std::string script_text() {
    std::string script = probe_script;
    const char* sign_in = std::getenv("HALVORIN_BENCH_SIGN_IN");
    const std::string marker = "%SIGN_IN%";
    script.replace(script.find(marker), marker.size(),
                   sign_in != nullptr && *sign_in != '\0' ? sign_in : "null");
    return script;
}

void add_probe(WebKitWebView* view) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    if (g_object_get_data(G_OBJECT(content), "halvorin-bench-probe") != nullptr) {
        return;
    }
    g_object_set_data(G_OBJECT(content), "halvorin-bench-probe", GINT_TO_POINTER(1));
    const std::string text = script_text();
    WebKitUserScript* script =
        webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-received::halvorinBenchReady", G_CALLBACK(on_ready),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "halvorinBenchReady");
}

} // namespace

extern "C" void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
    using LoadUri = void (*)(WebKitWebView*, const gchar*);
    static const auto next =
        reinterpret_cast<LoadUri>(dlsym(RTLD_NEXT, "webkit_web_view_load_uri"));
    add_probe(view);
    next(view, uri);
}
