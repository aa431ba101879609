#pragma once

#include "platform/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace halvorin {

// What the program remembers between runs, in settings.json beside connections.json.
struct ProgramSettings {
    // The client the operator chose; the locator tries it before every other place.
    std::optional<std::string> rustdesk_path;
    // Each remote-control session in a client window of its own, not as a tab of a window
    // that other sessions share. Written only when off, so a file without it means on.
    bool new_window_per_connection = true;

    bool operator==(const ProgramSettings&) const = default;
};

// One JSON object; members it does not know are skipped, so a later version's file loads.
// Failures name the line and column, as the list's do.
Result<ProgramSettings> decode_settings(std::string_view text);
// Indented like connections.json, ending in a line feed.
std::string encode_settings(const ProgramSettings& settings);

} // namespace halvorin
