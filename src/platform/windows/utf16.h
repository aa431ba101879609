#pragma once

#include <string>
#include <string_view>

namespace halvorin {

// The system speaks UTF-16 and the back end UTF-8. Both directions replace what cannot be
// converted (a lone surrogate, an ill-formed byte sequence) with U+FFFD instead of failing.
std::string utf8_from_utf16(std::wstring_view text);
std::wstring utf16_from_utf8(std::string_view text);

} // namespace halvorin
