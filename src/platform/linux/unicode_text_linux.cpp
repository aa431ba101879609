#include "platform/unicode_text.h"

#include <glib.h>

namespace halvorin {

namespace {

std::string taken(gchar* text) {
    std::string out = text == nullptr ? std::string() : std::string(text);
    g_free(text);
    return out;
}

} // namespace

std::optional<std::string> nfc_normalized(std::string_view utf8) {
    if (!g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) {
        return std::nullopt;
    }
    gchar* normal =
        g_utf8_normalize(utf8.data(), static_cast<gssize>(utf8.size()), G_NORMALIZE_NFC);
    if (normal == nullptr) {
        return std::nullopt;
    }
    return taken(normal);
}

std::string case_folded(std::string_view utf8) {
    return taken(g_utf8_casefold(utf8.data(), static_cast<gssize>(utf8.size())));
}

} // namespace halvorin
