#include "connection/server_config.h"

#include "build_settings.h"
#include "connection/client_settings_text.h"
#include "platform/client_places.h"

#include <array>

namespace halvorin {

namespace {

// How the rewrite treats a line: Table is kept and may be followed by the new options, Rendezvous
// is dropped, Option is dropped only if the text has a table line, and Other is kept.
enum class LineKind { Table, Rendezvous, Option, Other };

LineKind kind_of(std::string_view line) {
    const std::string_view trimmed = trim_white_space(line);
    if (trimmed == options_heading) {
        return LineKind::Table;
    }
    if (lower_case_starts_with(trimmed, "rendezvous_server")) {
        return LineKind::Rendezvous;
    }
    if (lower_case_starts_with(trimmed, "custom-rendezvous-server") ||
        lower_case_starts_with(trimmed, "relay-server") ||
        lower_case_starts_with(trimmed, "key ")) {
        return LineKind::Option;
    }
    return LineKind::Other;
}

bool has_options_heading(std::string_view text) {
    if (text.find(options_heading) == std::string_view::npos) {
        return false;
    }
    while (!text.empty()) {
        if (trim_white_space(take_settings_line(text)) == options_heading) {
            return true;
        }
    }
    return false;
}

} // namespace

ServerSettings built_in_server_settings() {
    return ServerSettings{build_settings::server_address, build_settings::server_key};
}

// One pass gives the same lines as dropping, inserting and searching in turn: a table line
// is never dropped, so the first one in the text is the one the options follow.
std::optional<std::string> rewrite_server_config(std::string_view text,
                                                 const ServerSettings& settings) {
    if (text.find(settings.address) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string quoted_address = "'" + settings.address + "'";
    const std::array<std::string, 3> option_lines{
        "custom-rendezvous-server = " + quoted_address,
        "relay-server = " + quoted_address,
        "key = '" + settings.key + "'",
    };
    std::string result = "rendezvous_server = " + quoted_address;
    result.reserve(text.size() + 256);
    const auto append_line = [&result](std::string_view line) {
        result += '\n';
        result += line;
    };

    const bool has_table = has_options_heading(text);
    bool options_written = false;
    for (std::string_view rest = text; !rest.empty();) {
        const std::string_view line = take_settings_line(rest);
        const LineKind kind = kind_of(line);
        if (kind == LineKind::Rendezvous || (has_table && kind == LineKind::Option)) {
            continue;
        }
        append_line(line);
        if (kind == LineKind::Table && !options_written) {
            for (const auto& option : option_lines) {
                append_line(option);
            }
            options_written = true;
        }
    }
    if (!has_table) {
        append_line(options_heading);
        for (const auto& option : option_lines) {
            append_line(option);
        }
    }
    return result;
}

void write_server_config(const Folders& folders, const ServerSettings& settings) {
    for (const auto& relative : client_places().settings_files) {
        if (const auto roaming = folders.roaming_app_data()) {
            rewrite_client_settings_file(*roaming / relative, [&](std::string_view text) {
                return rewrite_server_config(text, settings);
            });
        }
    }
}

} // namespace halvorin
