/*
 * Turns runtime strings and error codes into UTF-8 text, and copies text into memory from COM's
 * task allocator.
 */
#include "platform/windows/webview2_com.h"

#include "platform/windows/utf16.h"

#include <cstdio>
#include <cstring>

namespace halvorin::webview2 {

std::string CoTaskText::utf8() const {
    return utf8_from_utf16(view());
}

std::string hresult_text(HRESULT result) {
    // "0x", eight digits and the terminator need 11 characters.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

HRESULT copy_for_caller(std::wstring_view text, LPWSTR* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    // The terminator is counted in because a view need not have one: "ab" takes 6 bytes.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
    *out = copy;
    if (copy == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(copy, text.data(), text.size() * sizeof(wchar_t));
    copy[text.size()] = L'\0';
    return S_OK;
}

} // namespace halvorin::webview2
