#include "platform/legacy_korean_text.h"
#include "platform/windows/utf16.h"

#include <climits>
#include <windows.h>

namespace halvorin {

Result<std::string> utf8_from_cp949(std::string_view bytes) {
    constexpr UINT cp949 = 949;
    if (bytes.empty()) {
        return std::string();
    }
    if (bytes.size() > INT_MAX) {
        return fail("파일이 너무 큽니다");
    }
    const int size = static_cast<int>(bytes.size());
    const int wide =
        MultiByteToWideChar(cp949, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (wide <= 0) {
        return fail("파일이 UTF-8도 CP949도 아닙니다");
    }
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(cp949, MB_ERR_INVALID_CHARS, bytes.data(), size, text.data(), wide);
    return utf8_from_utf16(text);
}

} // namespace halvorin
