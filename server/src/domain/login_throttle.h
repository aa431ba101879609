#pragma once

#include "core/clock.h"
#include "core/result.h"
#include "store/throttle_ledger.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace halvorin::account {

struct ThrottleRules {
    std::size_t max_failures = 5;
    std::chrono::seconds window = std::chrono::minutes(5);
    std::chrono::seconds block = std::chrono::minutes(5);
};

// Counts failed sign-ins per user name and per client address; either one reaching the limit
// within the window blocks sign-ins with it for the block time, right password or not. The
// ledger decides where the counts live (see ThrottleLedger).
class LoginThrottle {
  public:
    explicit LoginThrottle(ThrottleLedger& ledger, ThrottleRules rules = {})
        : m_ledger(ledger), m_rules(rules) {}

    // How long sign-ins stay refused, or nothing when they are allowed.
    Result<std::optional<std::chrono::seconds>>
    blocked_for(const std::string& user_key, const std::string& address, TimePoint now);
    Result<void> record_failure(const std::string& user_key, const std::string& address,
                                TimePoint now);
    // Forgives the user name only: an address that guesses at many names stays counted.
    Result<void> record_success(const std::string& user_key);

  private:
    void count_failure(ThrottleEntry& entry, TimePoint now) const;
    Result<void> sweep(TimePoint now);

    ThrottleLedger& m_ledger;
    ThrottleRules m_rules;
    std::mutex m_sweep_mutex;
    TimePoint m_last_sweep;
};

} // namespace halvorin::account
