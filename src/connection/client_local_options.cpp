#include "connection/client_local_options.h"

#include "connection/client_settings_text.h"
#include "platform/client_places.h"

#include <vector>

namespace halvorin {

namespace {

constexpr std::string_view tabs_option = "enable-open-new-connections-in-tabs";
constexpr std::string_view no_tabs_line = "enable-open-new-connections-in-tabs = 'N'";

std::string_view skip_key_blanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// The value that a trimmed line gives the option, or std::nullopt when it sets something
// else. The key may be quoted, as TOML allows.
std::optional<std::string_view> tabs_option_value(std::string_view trimmed) {
    std::string_view rest;
    if (trimmed.starts_with(tabs_option)) {
        rest = trimmed.substr(tabs_option.size());
    } else if (!trimmed.empty() && (trimmed.front() == '"' || trimmed.front() == '\'') &&
               trimmed.substr(1).starts_with(tabs_option) &&
               trimmed.substr(1 + tabs_option.size()).starts_with(trimmed.front())) {
        rest = trimmed.substr(tabs_option.size() + 2);
    } else {
        return std::nullopt;
    }
    rest = skip_key_blanks(rest);
    if (!rest.starts_with('=')) {
        return std::nullopt;
    }
    return skip_key_blanks(rest.substr(1));
}

// The client writes its own values in double quotes; a comment may follow.
bool says_no(std::string_view value) {
    if (!value.starts_with("'N'") && !value.starts_with("\"N\"")) {
        return false;
    }
    const std::string_view after = skip_key_blanks(value.substr(3));
    return after.empty() || after.starts_with('#');
}

} // namespace

// The options table runs from the first "[options]" heading to the next heading of any table.
// A second line that sets the option there would make the file invalid TOML, which the client
// reads as no settings at all, so only the first is kept.
std::optional<std::string> rewrite_new_window_option(std::string_view text) {
    std::vector<std::string_view> lines;
    std::optional<std::size_t> heading;
    std::vector<std::size_t> option_lines;
    bool in_table = false;
    for (std::string_view rest = text; !rest.empty();) {
        const std::string_view line = take_settings_line(rest);
        const std::string_view trimmed = trim_white_space(line);
        if (in_table && trimmed.starts_with('[')) {
            in_table = false;
        } else if (!heading && trimmed == options_heading) {
            heading = lines.size();
            in_table = true;
        } else if (in_table && tabs_option_value(trimmed)) {
            option_lines.push_back(lines.size());
        }
        lines.push_back(line);
    }
    if (option_lines.size() == 1 &&
        says_no(*tabs_option_value(trim_white_space(lines[option_lines.front()])))) {
        return std::nullopt;
    }

    std::vector<std::string_view> kept;
    kept.reserve(lines.size() + 2);
    auto next_option = option_lines.begin();
    for (std::size_t at = 0; at < lines.size(); ++at) {
        if (next_option != option_lines.end() && *next_option == at) {
            if (next_option == option_lines.begin()) {
                kept.push_back(no_tabs_line);
            }
            ++next_option;
            continue;
        }
        kept.push_back(lines[at]);
        if (heading && at == *heading && option_lines.empty()) {
            kept.push_back(no_tabs_line);
        }
    }
    if (!heading) {
        kept.push_back(options_heading);
        kept.push_back(no_tabs_line);
    }

    std::string result;
    result.reserve(text.size() + no_tabs_line.size() + options_heading.size() + 2);
    for (std::size_t at = 0; at < kept.size(); ++at) {
        if (at > 0) {
            result += '\n';
        }
        result += kept[at];
    }
    return result;
}

void write_new_window_option(const Folders& folders) {
    for (const auto& relative : client_places().local_settings_files) {
        if (const auto roaming = folders.roaming_app_data()) {
            rewrite_client_settings_file(*roaming / relative, rewrite_new_window_option);
        }
    }
}

} // namespace halvorin
