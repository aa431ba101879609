/*
 * Turns a typed name into a display form and a lookup key, trimming first so that the length and
 * character rules apply to the name itself.
 */
#include "domain/user_name.h"

namespace halvorin::account {

namespace {

constexpr std::size_t min_length = 3;
constexpr std::size_t max_length = 32;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_allowed(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::optional<UserName> parse_user_name(std::string_view raw) {
    const std::string_view name = trim(raw);
    if (name.size() < min_length || name.size() > max_length) {
        return std::nullopt;
    }
    // Both start equal and the loop folds just key: " Kim " gives display "Kim" and key "kim".
    UserName parsed{std::string(name), std::string(name)};
    for (char& c : parsed.key) {
        // A blank inside the name survives trim and is refused here.
        if (!is_allowed(c)) {
            return std::nullopt;
        }
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return parsed;
}

} // namespace halvorin::account
