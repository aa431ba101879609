#include "connection/client_settings_text.h"

#include "platform/files.h"

#include <system_error>

namespace halvorin {

namespace {

struct CodePoint {
    char32_t value;
    std::size_t length;
};

// Yields std::nullopt where no well-formed UTF-8 sequence starts.
std::optional<CodePoint> decode_at(std::string_view text, std::size_t at) {
    if (at >= text.size()) {
        return std::nullopt;
    }
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return CodePoint{lead, 1};
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - at < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        value = (value << 6) | (next & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return CodePoint{value, length};
}

std::optional<CodePoint> decode_last(std::string_view text) {
    std::size_t start = text.size();
    for (int stepped = 0; stepped < 4 && start > 0; ++stepped) {
        --start;
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) {
            break;
        }
    }
    const auto last = decode_at(text, start);
    if (last && start + last->length == text.size()) {
        return last;
    }
    return std::nullopt;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

} // namespace

bool is_valid_utf8(std::string_view text) {
    const std::size_t size = text.size();
    const char* bytes = text.data();
    for (std::size_t at = 0; at < size;) {
        // A settings file is mostly ASCII, which needs no decoding.
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        const auto next = decode_at(text, at);
        if (!next) {
            return false;
        }
        at += next->length;
    }
    return true;
}

std::string_view trim_white_space(std::string_view line) {
    for (auto first = decode_at(line, 0); first && is_white_space(first->value);
         first = decode_at(line, 0)) {
        line.remove_prefix(first->length);
    }
    for (auto last = decode_last(line); last && is_white_space(last->value);
         last = decode_last(line)) {
        line.remove_suffix(last->length);
    }
    return line;
}

// Only A-Z, U+212A KELVIN SIGN (to "k") and U+0130 (to "i" and U+0307) lower-case to
// something that starts with an ASCII letter, so no other code point can match.
bool lower_case_starts_with(std::string_view text, std::string_view prefix) {
    std::size_t at = 0;
    std::size_t matched = 0;
    while (matched < prefix.size()) {
        const auto next = decode_at(text, at);
        if (!next) {
            return false;
        }
        at += next->length;
        const char32_t c = next->value;
        char lowered = 0;
        if (c < 0x80) {
            lowered = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        } else if (c == 0x212A) {
            lowered = 'k';
        } else if (c == 0x0130) {
            lowered = 'i';
        } else {
            return false;
        }
        if (lowered != prefix[matched]) {
            return false;
        }
        ++matched;
        if (c == 0x0130 && matched < prefix.size()) {
            return false;
        }
    }
    return true;
}

std::string_view take_settings_line(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line;
}

void rewrite_client_settings_file(
    const std::filesystem::path& path,
    const std::function<std::optional<std::string>(std::string_view)>& rewrite) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    const auto text = read_file(path);
    const bool usable = text && is_valid_utf8(*text);
    const auto rewritten = rewrite(usable ? std::string_view(*text) : std::string_view());
    if (rewritten) {
        // Other users have no business reading the client's settings.
        (void)write_file_atomically(path, *rewritten, NewFileAccess::OwnerOnly);
    }
}

} // namespace halvorin
