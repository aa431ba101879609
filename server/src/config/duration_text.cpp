/*
 * Reads positive, bounded numbers from option text; durations drop their unit letter and go
 * through the same count check.
 */
#include "config/duration_text.h"

#include <charconv>

namespace halvorin::account {

std::optional<long long> parse_count(std::string_view text, long long max) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requiring the end of the text refuses "12x", and overflow arrives as an error.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0 || value > max) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::chrono::seconds> parse_duration(std::string_view text) {
    long long unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 's':
            unit = 1;
            break;
        case 'm':
            unit = 60;
            break;
        case 'h':
            unit = 3600;
            break;
        case 'd':
            unit = 86400;
            break;
        default:
            // Zero marks a last character that is no unit: "90" keeps its digits, while "90x"
            // fails in parse_count.
            unit = 0;
        }
        if (unit != 0) {
            text.remove_suffix(1);
        } else {
            unit = 1;
        }
    }
    // Ten years is plenty and keeps the arithmetic on time points far from overflow.
    const auto count = parse_count(text, 10LL * 366 * 86400 / unit);
    if (!count) {
        return std::nullopt;
    }
    // "15m" gives 15 * 60 = 900.
    return std::chrono::seconds(*count * unit);
}

} // namespace halvorin::account
