#pragma once

#include <chrono>

namespace halvorin::account {

using TimePoint = std::chrono::system_clock::time_point;

// Token expiry and login throttling read the time through this, so tests can move it.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
  public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
};

} // namespace halvorin::account
