/*
 * Converts text between UTF-16 and UTF-8 by way of single code points. Each direction loops over
 * its input, decodes one code point and appends it in the other encoding. Ill-formed input becomes
 * U+FFFD in the decoding step, so the two append helpers do no checking of their own.
 */
#include "platform/windows/utf16.h"

#include <cstdint>

namespace halvorin {

namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_high_surrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Expects a code point up to U+10FFFF that is no surrogate. U+20AC takes the three-byte branch and
// gives E2 82 AC.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

void append_utf16(std::wstring& out, char32_t code) {
    if (code < 0x10000) {
        out += static_cast<wchar_t>(code);
        return;
    }
    // What is left fits in 20 bits, ten for each half: U+1F600 leaves 0xF600, which gives D83D and
    // DE00.
    code -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (code >> 10));
    out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
}

// Decodes one sequence at text[at] and advances past it. An ill-formed sequence yields U+FFFD
// and advances past its longest well-formed start only, as Unicode recommends, so that the
// next sequence is read afresh.
char32_t next_code_point(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    ++at;
    if (lead < 0x80) {
        return lead;
    }
    std::size_t length = 0;
    // These bounds hold for the second byte only, where certain leads allow less than 80 to BF.
    // Later bytes have the full range.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        low = lead == 0xE0 ? 0xA0 : low;   // overlong
        high = lead == 0xED ? 0x9F : high; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        low = lead == 0xF0 ? 0x90 : low;   // overlong
        high = lead == 0xF4 ? 0x8F : high; // beyond U+10FFFF
    } else {
        // A stray continuation byte, C0, C1 or anything from F5 up cannot start a sequence; that
        // one byte is used up.
        return replacement;
    }
    for (std::size_t taken = 1; taken < length; ++taken) {
        if (at >= text.size()) {
            return replacement;
        }
        const auto byte = static_cast<std::uint8_t>(text[at]);
        const bool fits = taken == 1 ? byte >= low && byte <= high : byte >= 0x80 && byte <= 0xBF;
        if (!fits) {
            // The unfit byte is not consumed: E2 82 41 gives U+FFFD and then "A".
            return replacement;
        }
        code = (code << 6) | (byte & 0x3F);
        ++at;
    }
    return code;
}

} // namespace

std::string utf8_from_utf16(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(text[at]));
        if (is_high_surrogate(unit) && at + 1 < text.size()) {
            const auto next = static_cast<char32_t>(static_cast<std::uint16_t>(text[at + 1]));
            if (is_low_surrogate(next)) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
                // Skips the low half; the loop's own step skips the high one.
                ++at;
                continue;
            }
        }
        append_utf8(out, is_high_surrogate(unit) || is_low_surrogate(unit) ? replacement : unit);
    }
    return out;
}

std::wstring utf16_from_utf8(std::string_view text) {
    std::wstring out;
    // Enough for any input, since no sequence gives more UTF-16 units than it has bytes.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        append_utf16(out, next_code_point(text, at));
    }
    return out;
}

} // namespace halvorin
