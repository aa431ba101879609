#include "connection/client_local_options.h"
#include "connection/client_settings_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view key = "enable-open-new-connections-in-tabs";
constexpr std::string_view no_tabs = "enable-open-new-connections-in-tabs = 'N'";

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

std::vector<std::string_view> file_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        lines.push_back(halvorin::take_settings_line(text));
    }
    return lines;
}

// The lines that were joined with line feeds.
std::vector<std::string_view> joined_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return lines;
        }
        text.remove_prefix(end + 1);
    }
}

} // namespace

// Whatever the bytes, a rewrite keeps every line in order but those that name the option, adds
// at most the option and a heading, puts the option in the first options table, and is left
// alone when rewritten again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto rewritten = halvorin::rewrite_new_window_option(text);
    if (!rewritten) {
        check(text.find(key) != std::string_view::npos);
        return 0;
    }
    check(!halvorin::rewrite_new_window_option(*rewritten));

    // Apart from the lines that name the option, the text is the same, or it gained a heading.
    std::vector<std::string_view> in_other;
    std::vector<std::string_view> in_option;
    for (const auto line : file_lines(text)) {
        (line.find(key) == std::string_view::npos ? in_other : in_option).push_back(line);
    }
    const auto out = joined_lines(*rewritten);
    std::vector<std::string_view> out_other;
    std::vector<std::string_view> out_option;
    for (const auto line : out) {
        (line.find(key) == std::string_view::npos ? out_other : out_option).push_back(line);
    }
    if (out_other.size() == in_other.size() + 1) {
        check(out_other.back() == halvorin::options_heading && out.size() >= 2 &&
              out[out.size() - 2] == halvorin::options_heading && out.back() == no_tabs);
        out_other.pop_back();
    }
    check(out_other == in_other);
    // The option's lines are kept or dropped, and one is written.
    check(out_option.size() <= in_option.size() + 1);
    for (const auto line : out_option) {
        check(line == no_tabs ||
              std::find(in_option.begin(), in_option.end(), line) != in_option.end());
    }

    bool in_table = false;
    bool option_in_table = false;
    for (const auto line : out) {
        const std::string_view trimmed = halvorin::trim_white_space(line);
        if (!in_table && trimmed == halvorin::options_heading) {
            in_table = true;
        } else if (in_table && trimmed.starts_with('[')) {
            break;
        } else if (in_table && line == no_tabs) {
            option_in_table = true;
        }
    }
    check(option_in_table);
    return 0;
}
