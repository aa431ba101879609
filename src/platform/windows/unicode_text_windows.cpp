#include "platform/unicode_text.h"
#include "platform/windows/utf16.h"

#include <climits>
#include <windows.h>

namespace halvorin {

std::optional<std::string> nfc_normalized(std::string_view utf8) {
    if (utf8.empty()) {
        return std::string();
    }
    if (utf8.size() > INT_MAX / 2) {
        return std::nullopt;
    }
    const int size = static_cast<int>(utf8.size());
    const int wide_size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (wide_size <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), wide_size);
    // The size asked for is an estimate: the call says when it needs more.
    std::wstring normal;
    int estimate = NormalizeString(NormalizationC, wide.data(), wide_size, nullptr, 0);
    for (int attempt = 0; attempt < 4 && estimate > 0; ++attempt) {
        normal.assign(static_cast<std::size_t>(estimate), L'\0');
        const int written =
            NormalizeString(NormalizationC, wide.data(), wide_size, normal.data(), estimate);
        if (written > 0) {
            normal.resize(static_cast<std::size_t>(written));
            return utf8_from_utf16(normal);
        }
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            return std::nullopt;
        }
        estimate = -written;
    }
    return std::nullopt;
}

std::string case_folded(std::string_view utf8) {
    const std::wstring wide = utf16_from_utf8(utf8);
    if (wide.empty() || wide.size() > INT_MAX) {
        return std::string(utf8);
    }
    const int size = static_cast<int>(wide.size());
    const int needed = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), size,
                                     nullptr, 0, nullptr, nullptr, 0);
    if (needed <= 0) {
        return std::string(utf8);
    }
    std::wstring lower(static_cast<std::size_t>(needed), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), size, lower.data(), needed,
                  nullptr, nullptr, 0);
    return utf8_from_utf16(lower);
}

} // namespace halvorin
