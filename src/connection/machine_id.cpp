#include "connection/machine_id.h"

namespace halvorin {

namespace {

bool is_uuid_text(std::string_view text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        const bool lower_hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (hyphen_place ? c != '-' : !lower_hex) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<std::string> machine_id_from_text(std::string_view text) {
    if (text.ends_with('\n')) {
        text.remove_suffix(1);
        if (text.ends_with('\r')) {
            text.remove_suffix(1);
        }
    }
    if (!is_uuid_text(text)) {
        return std::nullopt;
    }
    return std::string(text);
}

std::string machine_id_file_text(std::string_view id) {
    std::string text(id);
    text += '\n';
    return text;
}

} // namespace halvorin
