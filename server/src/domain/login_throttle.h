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
    // A user name's delay: from its max_failures-th failure within the window, first_delay,
    // doubled with each further failure, never above max_delay.
    std::chrono::seconds first_delay = std::chrono::seconds(5);
    std::chrono::seconds max_delay = std::chrono::minutes(1);
    // Registrations that one address may make within registration_window.
    std::size_t max_registrations = 5;
    std::chrono::seconds registration_window = std::chrono::hours(1);
};

// Counts failed sign-ins per client address, per user name and address, and per user name.
// An address, or a name from one address, that reaches the limit within the window is blocked
// for the block time, right password or not. A name's failures from everywhere only delay the
// addresses that have failed with that name, and for a minute at most: nobody can lock its
// owner out from elsewhere. A registration of a taken name counts against its address like a
// failed sign-in. The ledger decides where the counts live (see ThrottleLedger).
class LoginThrottle {
  public:
    explicit LoginThrottle(ThrottleLedger& ledger, ThrottleRules rules = {})
        : m_ledger(ledger), m_rules(rules) {}

    // How long sign-ins with the name from the address stay refused, or nothing when allowed.
    Result<std::optional<std::chrono::seconds>>
    blocked_for(const std::string& user_key, const std::string& address, TimePoint now);
    Result<void> record_failure(const std::string& user_key, const std::string& address,
                                TimePoint now);
    // Forgives the name, also from this address; an address that guesses at many names stays
    // counted.
    Result<void> record_success(const std::string& user_key, const std::string& address);

    // The same for registrations, which only the address's count limits.
    Result<std::optional<std::chrono::seconds>> address_blocked_for(const std::string& address,
                                                                    TimePoint now);
    Result<void> record_address_failure(const std::string& address, TimePoint now);
    // Counts a registration from the address, if it may make one more; how long until it may
    // otherwise.
    Result<std::optional<std::chrono::seconds>> take_registration(const std::string& address,
                                                                  TimePoint now);

  private:
    void count_failure(ThrottleEntry& entry, TimePoint now) const;
    void count_name_failure(ThrottleEntry& entry, TimePoint now) const;
    bool has_failed(const ThrottleEntry& entry, TimePoint now) const;
    Result<void> sweep(TimePoint now);

    ThrottleLedger& m_ledger;
    ThrottleRules m_rules;
    std::mutex m_sweep_mutex;
    TimePoint m_last_sweep;
};

} // namespace halvorin::account
