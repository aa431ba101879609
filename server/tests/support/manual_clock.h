#pragma once

#include "core/clock.h"

#include <atomic>
#include <chrono>

namespace halvorin::account::testing {

// Stands still until a test moves it; read from the server's threads.
class ManualClock final : public Clock {
  public:
    TimePoint now() const override { return TimePoint(std::chrono::seconds(m_seconds.load())); }
    void advance(std::chrono::seconds by) { m_seconds += by.count(); }

  private:
    std::atomic<long long> m_seconds{1'800'000'000};
};

} // namespace halvorin::account::testing
