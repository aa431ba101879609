/*
 * Reads the local wall-clock time to the second, and a monotonic millisecond count whose starting
 * point is arbitrary, so just the difference between two counts has a meaning.
 */
#include "platform/windows/clock_windows.h"

#include "platform/windows/windows_headers.h"

namespace halvorin {

LocalDateTime WindowsClock::now_local() const {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return LocalDateTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

std::chrono::milliseconds WindowsClock::steady() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace halvorin
