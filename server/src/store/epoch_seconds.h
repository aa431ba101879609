#pragma once

#include "core/clock.h"

#include <chrono>
#include <cstdint>

namespace halvorin::account {

// Moments as both stores keep them: whole seconds since the epoch.
inline std::int64_t to_seconds(TimePoint moment) {
    return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
}

inline TimePoint from_seconds(std::int64_t seconds) {
    return TimePoint(std::chrono::seconds(seconds));
}

} // namespace halvorin::account
