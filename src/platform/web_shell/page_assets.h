#pragma once

#include "platform/window_shell.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What both window shells answer when the web view asks for one of the page's files.
namespace halvorin::web_shell {

struct AssetReply {
    int status = 0;
    std::string reason;
    // The MIME type alone, and the whole header line with the character set.
    std::string content_type;
    std::string content_type_header;
    std::vector<std::uint8_t> body;
};

std::string content_type_of(std::string_view key);
std::optional<std::vector<std::uint8_t>> decompress(const Asset& asset);
// 200 with the decompressed file, 404 for a key the table lacks, 500 for a damaged entry.
AssetReply serve_asset(std::span<const Asset> assets, std::string_view key);

} // namespace halvorin::web_shell
