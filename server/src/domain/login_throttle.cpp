#include "domain/login_throttle.h"

#include <algorithm>

namespace halvorin::account {

namespace {

std::string user_entry(const std::string& user_key) {
    return "user:" + user_key;
}
std::string address_entry(const std::string& address) {
    return "addr:" + address;
}

} // namespace

Result<std::optional<std::chrono::seconds>>
LoginThrottle::blocked_for(const std::string& user_key, const std::string& address, TimePoint now) {
    if (auto swept = sweep(now); !swept) {
        return std::move(swept).problem();
    }
    auto entries = m_ledger.read({user_entry(user_key), address_entry(address)});
    if (!entries) {
        return std::move(entries).problem();
    }
    TimePoint until = now;
    for (const ThrottleEntry& entry : entries.value()) {
        until = std::max(until, entry.blocked_until);
    }
    if (until <= now) {
        return std::optional<std::chrono::seconds>();
    }
    return std::optional<std::chrono::seconds>(
        std::chrono::ceil<std::chrono::seconds>(until - now));
}

Result<void> LoginThrottle::record_failure(const std::string& user_key, const std::string& address,
                                           TimePoint now) {
    return m_ledger.change({user_entry(user_key), address_entry(address)},
                           [&](std::vector<ThrottleEntry>& entries) {
                               for (ThrottleEntry& entry : entries) {
                                   count_failure(entry, now);
                               }
                           });
}

Result<void> LoginThrottle::record_success(const std::string& user_key) {
    return m_ledger.change({user_entry(user_key)},
                           [](std::vector<ThrottleEntry>& entries) { entries.front() = {}; });
}

void LoginThrottle::count_failure(ThrottleEntry& entry, TimePoint now) const {
    std::erase_if(entry.failures,
                  [&](TimePoint failure) { return failure <= now - m_rules.window; });
    entry.failures.push_back(now);
    if (entry.failures.size() >= m_rules.max_failures) {
        entry.blocked_until = now + m_rules.block;
        entry.failures.clear();
    }
}

// Drops entries that no longer count, so guessing at endless names cannot grow them for long.
Result<void> LoginThrottle::sweep(TimePoint now) {
    {
        const std::lock_guard lock(m_sweep_mutex);
        if (now - m_last_sweep < std::chrono::minutes(1)) {
            return Done{};
        }
        m_last_sweep = now;
    }
    return m_ledger.forget_stale(now - m_rules.window, now);
}

} // namespace halvorin::account
