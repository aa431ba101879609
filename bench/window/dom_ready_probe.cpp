// Preloaded into both windows of the benchmark: when a web view starts loading, it adds a
// listener for the document's DOMContentLoaded event that writes the wall-clock time, in
// milliseconds, to the file named by HALVORIN_BENCH_READY_FILE.

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <webkit2/webkit2.h>

namespace {

// The handler name must match the one add_probe registers. The posted 0 is only a filler; the
// message's arrival is what counts.
constexpr const char* probe_script =
    "document.addEventListener('DOMContentLoaded', () => "
    "window.webkit.messageHandlers.halvorinBenchReady.postMessage(0), { once: true });";

void on_ready(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    // Read before the file is opened, so file work does not delay the stamp. Microseconds become
    // milliseconds: 2500 gives 2.5.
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

void add_probe(WebKitWebView* view) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    // Marks the content manager, so that a second load does not add the script again.
    if (g_object_get_data(G_OBJECT(content), "halvorin-bench-probe") != nullptr) {
        return;
    }
    g_object_set_data(G_OBJECT(content), "halvorin-bench-probe", GINT_TO_POINTER(1));
    // Injected at document start, so the listener is in place before the event fires.
    WebKitUserScript* script =
        webkit_user_script_new(probe_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-received::halvorinBenchReady", G_CALLBACK(on_ready),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "halvorinBenchReady");
}

} // namespace

// Being preloaded, this definition is found before WebKit's. RTLD_NEXT finds the library's own
// function; a plain call by name would come back here.
extern "C" void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
    using LoadUri = void (*)(WebKitWebView*, const gchar*);
    static const auto next =
        reinterpret_cast<LoadUri>(dlsym(RTLD_NEXT, "webkit_web_view_load_uri"));
    add_probe(view);
    next(view, uri);
}
