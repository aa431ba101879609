#pragma once

#include "core/clock.h"
#include "core/result.h"

#include <functional>
#include <string>
#include <vector>

namespace halvorin::account {

// What the login throttle knows of one user name or client address.
struct ThrottleEntry {
    std::vector<TimePoint> failures;
    TimePoint blocked_until{};

    bool empty() const { return failures.empty() && blocked_until == TimePoint{}; }
};

using ThrottleChange = std::function<void(std::vector<ThrottleEntry>&)>;

// Where the login throttle keeps its counts: in this process's memory, or in the database
// that several instances share, so that failures count wherever they happen.
class ThrottleLedger {
  public:
    virtual ~ThrottleLedger() = default;

    // One entry per key, in the order of keys; an empty one where nothing is kept.
    virtual Result<std::vector<ThrottleEntry>> read(const std::vector<std::string>& keys) = 0;
    // Runs change over the keys' entries as one step: no other change to them, by any
    // instance, comes between its read and its write. Entries left empty are dropped.
    virtual Result<void> change(const std::vector<std::string>& keys,
                                const ThrottleChange& change) = 0;
    // Drops the entries with no failure after failures_before and no block after now.
    virtual Result<void> forget_stale(TimePoint failures_before, TimePoint now) = 0;
};

} // namespace halvorin::account
