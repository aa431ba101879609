/*
 * Pads the fields of a local time with zeros, so month 3 becomes 03 and four-digit years sort as
 * text in time order.
 */
#include "connection/local_time_text.h"

#include <array>
#include <cstdio>

namespace halvorin {

std::string format_local_time(const LocalDateTime& t) {
    std::array<char, 64> text{};
    const int length = std::snprintf(text.data(), text.size(), "%04d-%02d-%02d %02d:%02d:%02d",
                                     t.year, t.month, t.day, t.hour, t.minute, t.second);
    return {text.data(), static_cast<std::size_t>(length)};
}

} // namespace halvorin
