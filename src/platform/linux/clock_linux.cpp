/*
 * Reads the local calendar time with localtime_r, where a failed conversion gives a default
 * LocalDateTime, and a steady millisecond count from std::chrono.
 */
#include "platform/linux/clock_linux.h"

#include <ctime>

namespace halvorin {

LocalDateTime LinuxClock::now_local() const {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    if (::localtime_r(&now, &parts) == nullptr) {
        return {};
    }
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return LocalDateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                         parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::chrono::milliseconds LinuxClock::steady() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace halvorin
