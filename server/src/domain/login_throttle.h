#pragma once

#include "core/clock.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace halvorin::account {

struct ThrottleRules {
    std::size_t max_failures = 5;
    std::chrono::seconds window = std::chrono::minutes(5);
    std::chrono::seconds block = std::chrono::minutes(5);
};

// Counts failed sign-ins per user name and per client address; either one reaching the limit
// within the window blocks sign-ins with it for the block time, right password or not.
// Kept in memory: a restart forgives.
class LoginThrottle {
  public:
    explicit LoginThrottle(ThrottleRules rules = {}) : m_rules(rules) {}

    // How long sign-ins stay refused, or nothing when they are allowed.
    std::optional<std::chrono::seconds> blocked_for(const std::string& user_key,
                                                    const std::string& address, TimePoint now);
    void record_failure(const std::string& user_key, const std::string& address, TimePoint now);
    // Forgives the user name only: an address that guesses at many names stays counted.
    void record_success(const std::string& user_key);

  private:
    struct Entry {
        std::vector<TimePoint> failures;
        TimePoint blocked_until;
    };

    void count_failure(const std::string& key, TimePoint now);
    void sweep(TimePoint now);

    ThrottleRules m_rules;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    TimePoint m_last_sweep;
};

} // namespace halvorin::account
