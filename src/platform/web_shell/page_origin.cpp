/*
 * Decides which addresses belong to the page and what becomes of the others. An own address is
 * recognised by its origin prefix and can be cut down to an asset key; any other is judged by its
 * scheme alone, and by whether the operator asked for it. The functions work on the text of the
 * address and share nothing but constants.
 */
#include "platform/web_shell/page_origin.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace halvorin::web_shell {

namespace {

// Entries must be in lower case, since has_outside_scheme compares them with a lowered scheme.
constexpr std::array<std::string_view, 4> outside_schemes{"http", "https", "mailto", "tel"};

std::string lower_case(std::string_view text) {
    std::string lowered(text);
    // The parameter is unsigned because std::tolower is undefined for negative values, which bytes
    // beyond ASCII can have as plain char.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

// The scheme as URL parsers read it: a letter, then letters, digits, "+", "-" or ".", then ":".
std::optional<std::string> scheme_of(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        std::isalpha(static_cast<unsigned char>(uri[0])) == 0) {
        return std::nullopt;
    }
    const std::string_view scheme = uri.substr(0, colon);
    const bool well_formed = std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.';
    });
    if (!well_formed) {
        return std::nullopt;
    }
    return lower_case(scheme);
}

} // namespace

std::string page_uri(std::string_view key) {
    return std::string(page_origin) + std::string(key);
}

bool is_own_page(std::string_view uri) {
    // The engines hand addresses back normalised, scheme and host in lower case.
    return uri.starts_with(page_origin) && uri.size() > page_origin.size() &&
           uri[page_origin.size()] == '/';
}

std::optional<std::string> asset_key_of(std::string_view uri) {
    if (!is_own_page(uri)) {
        return std::nullopt;
    }
    std::string_view path = uri.substr(page_origin.size());
    path = path.substr(0, path.find_first_of("?#"));
    return std::string(path);
}

bool has_outside_scheme(std::string_view uri) {
    const auto scheme = scheme_of(uri);
    return scheme && std::find(outside_schemes.begin(), outside_schemes.end(), *scheme) !=
                         outside_schemes.end();
}

Navigation decide_navigation(std::string_view uri, UserInitiated user_initiated) {
    if (is_own_page(uri)) {
        return Navigation::Allow;
    }
    // Without the operator's action even an https address is refused, so a script or redirect
    // cannot start an outside program by this route.
    if (user_initiated == UserInitiated::Yes && has_outside_scheme(uri)) {
        return Navigation::OpenOutside;
    }
    return Navigation::Refuse;
}

} // namespace halvorin::web_shell
