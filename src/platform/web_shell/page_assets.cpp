/*
 * Finds a key in the asset table, decompresses its entry and wraps the bytes with a status and a
 * content type. The file is decompressed anew on each request, and failures come back as replies
 * with an empty body, not as exceptions.
 */
#include "platform/web_shell/page_assets.h"

#include <algorithm>
#include <brotli/decode.h>

namespace halvorin::web_shell {

std::string content_type_of(std::string_view key) {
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
    // Holds the buffer's capacity before the call and the number of bytes written after it. A
    // stream longer than the table says fails for want of room, and a shorter one is caught by the
    // size comparison.
    std::size_t size = bytes.size();
    const BrotliDecoderResult result = BrotliDecoderDecompress(
        asset.compressed.size(), asset.compressed.data(), &size, bytes.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) {
        return std::nullopt;
    }
    return bytes;
}

AssetReply serve_asset(std::span<const Asset> assets, std::string_view key) {
    // The match is exact, letter case and leading slash included, and the first of two equal keys
    // wins.
    const auto found = std::find_if(assets.begin(), assets.end(),
                                    [&](const Asset& asset) { return asset.key == key; });
    if (found == assets.end()) {
        return {404, "Not Found", "text/plain", "Content-Type: text/plain; charset=utf-8", {}};
    }
    auto bytes = decompress(*found);
    if (!bytes) {
        return {500,
                "Internal Server Error",
                "text/plain",
                "Content-Type: text/plain; charset=utf-8",
                {}};
    }
    std::string type = content_type_of(key);
    // The page's files are UTF-8 text; saying so keeps Korean texts whole whatever the engine
    // would guess.
    std::string header =
        "Content-Type: " + type + (type.starts_with("text/") ? "; charset=utf-8" : std::string());
    // The header is built from `type` before this line moves it away.
    return {200, "OK", std::move(type), std::move(header), std::move(*bytes)};
}

} // namespace halvorin::web_shell
