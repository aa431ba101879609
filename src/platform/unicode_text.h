#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvorin {

// The Unicode normalisation form C of UTF-8 text, so that one word typed on two systems is one
// text; nothing when the text is not UTF-8.
std::optional<std::string> nfc_normalized(std::string_view utf8);

// A form of UTF-8 text in which texts that differ only in case are equal (GLib's case folding,
// Windows' invariant lower case): for comparing, never for showing.
std::string case_folded(std::string_view utf8);

} // namespace halvorin
