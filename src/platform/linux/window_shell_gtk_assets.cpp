/*
 * Serves the built-in assets to WebKit under a custom URI scheme and passes questions about page
 * addresses to the shared web shell code. A request is looked up by path and finished with either
 * a stream over the asset's bytes or a GIO error. WebKit owns the small table given at
 * registration, but the assets it views remain the caller's and must outlive the web context.
 */
#include "platform/linux/window_shell_gtk_parts.h"
#include "platform/web_shell/page_assets.h"
#include "platform/web_shell/page_origin.h"

#include <cstdint>
#include <gio/gio.h>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace halvorin::gtk_shell {

namespace {

// Handed to WebKit as a C string, so page_scheme must end in a NUL.
constexpr const char* scheme = web_shell::page_scheme.data();

struct AssetTable {
    std::span<const Asset> assets;
};

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* what,
                       const char* path) {
    GError* error = g_error_new(G_IO_ERROR, code, "%s: %s", what, path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void free_bytes(gpointer data) {
    delete static_cast<std::vector<std::uint8_t>*>(data);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* table = static_cast<const AssetTable*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    web_shell::AssetReply reply =
        web_shell::serve_asset(table->assets, path != nullptr ? path : "");
    if (reply.status == 404) {
        finish_with_error(request, G_IO_ERROR_NOT_FOUND, "no built-in asset", path);
        return;
    }
    if (reply.status != 200) {
        finish_with_error(request, G_IO_ERROR_INVALID_DATA, "damaged built-in asset", path);
        return;
    }
    // Moved to the heap because WebKit may read the stream after this function returns. The GBytes
    // uses the vector's memory without copying, and free_bytes deletes the vector with the last
    // reference.
    auto* owned = new std::vector<std::uint8_t>(std::move(reply.body));
    const auto length = static_cast<gint64>(owned->size());
    GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(), free_bytes, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, reply.content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The response holds the stream and the stream holds the bytes, so dropping the local
    // references leaves WebKit's hold in charge.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

void forget_table(gpointer data) {
    delete static_cast<AssetTable*>(data);
}

} // namespace

void serve_assets(WebKitWebContext* context, std::span<const Asset> assets) {
    webkit_web_context_register_uri_scheme(context, scheme, on_request, new AssetTable{assets},
                                           forget_table);
}

std::string page_uri(std::string_view key) {
    return web_shell::page_uri(key);
}

// A view that has loaded nothing has a null address, which counts as foreign.
bool is_own_page(const char* uri) {
    return uri != nullptr && web_shell::is_own_page(uri);
}

const char* own_pages_pattern() {
    return web_shell::own_pages_pattern.data();
}

} // namespace halvorin::gtk_shell
