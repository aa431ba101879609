#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace halvorin {

// The client's settings files are edited as lines of text, never parsed and written back
// whole: every line this program has no business with stays as the operator or the client
// wrote it.

// The heading of the table that holds the client's options, as the client writes it.
inline constexpr std::string_view options_heading = "[options]";

// Overlong forms, surrogates and values above U+10FFFF are not well-formed.
bool is_valid_utf8(std::string_view text);

// Without the Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view line);

// Whether the Unicode lower-case form of `text` begins with the lower-case ASCII `prefix`.
bool lower_case_starts_with(std::string_view text, std::string_view prefix);

// Takes the next line off `rest`. A carriage return is part of the line end only right before
// the line feed.
std::string_view take_settings_line(std::string_view& rest);

// Brings one settings file to what `rewrite` makes of its text, or leaves it alone when that
// is std::nullopt. A file that is missing or not UTF-8 counts as empty. The rewritten text
// replaces the file atomically, through a symbolic link, keeping an existing file's
// permissions; a new file is readable by its owner only. Problems are passed over.
void rewrite_client_settings_file(
    const std::filesystem::path& path,
    const std::function<std::optional<std::string>(std::string_view)>& rewrite);

} // namespace halvorin
