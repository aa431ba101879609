#include "platform/linux/window_shell_gtk_parts.h"

#include <algorithm>
#include <brotli/decode.h>
#include <cstdint>
#include <gio/gio.h>
#include <optional>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace halvorin::gtk_shell {

namespace {

constexpr const char* scheme = "halvorin";
constexpr const char* origin = "halvorin://app";
constexpr const char* own_pages = "halvorin://app/*";

struct AssetTable {
    std::span<const Asset> assets;
};

const char* content_type_of(std::string_view key) {
    if (key.ends_with(".html")) {
        return "text/html";
    }
    if (key.ends_with(".js")) {
        return "text/javascript";
    }
    if (key.ends_with(".css")) {
        return "text/css";
    }
    return "application/octet-stream";
}

std::optional<std::vector<std::uint8_t>> decompress(const Asset& asset) {
    std::vector<std::uint8_t> bytes(asset.size);
    std::size_t size = bytes.size();
    const BrotliDecoderResult result = BrotliDecoderDecompress(
        asset.compressed.size(), asset.compressed.data(), &size, bytes.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) {
        return std::nullopt;
    }
    return bytes;
}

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
    const std::string_view key = path != nullptr ? path : "";
    const auto found = std::find_if(table->assets.begin(), table->assets.end(),
                                    [&](const Asset& asset) { return asset.key == key; });
    if (found == table->assets.end()) {
        finish_with_error(request, G_IO_ERROR_NOT_FOUND, "no built-in asset", path);
        return;
    }
    auto bytes = decompress(*found);
    if (!bytes) {
        finish_with_error(request, G_IO_ERROR_INVALID_DATA, "damaged built-in asset", path);
        return;
    }
    auto* owned = new std::vector<std::uint8_t>(std::move(*bytes));
    const auto length = static_cast<gint64>(owned->size());
    GBytes* body = g_bytes_new_with_free_func(owned->data(), owned->size(), free_bytes, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, content_type_of(key));
    webkit_uri_scheme_request_finish_with_response(request, response);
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
    return std::string(origin) + std::string(key);
}

bool is_own_page(const char* uri) {
    return uri != nullptr && std::string_view(uri).starts_with(std::string(origin) + "/");
}

const char* own_pages_pattern() {
    return own_pages;
}

} // namespace halvorin::gtk_shell
