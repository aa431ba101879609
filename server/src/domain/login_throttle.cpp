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

std::optional<std::chrono::seconds>
LoginThrottle::blocked_for(const std::string& user_key, const std::string& address, TimePoint now) {
    std::lock_guard lock(m_mutex);
    sweep(now);
    TimePoint until = now;
    for (const std::string& key : {user_entry(user_key), address_entry(address)}) {
        const auto found = m_entries.find(key);
        if (found != m_entries.end()) {
            until = std::max(until, found->second.blocked_until);
        }
    }
    if (until <= now) {
        return std::nullopt;
    }
    return std::chrono::ceil<std::chrono::seconds>(until - now);
}

void LoginThrottle::record_failure(const std::string& user_key, const std::string& address,
                                   TimePoint now) {
    std::lock_guard lock(m_mutex);
    count_failure(user_entry(user_key), now);
    count_failure(address_entry(address), now);
}

void LoginThrottle::record_success(const std::string& user_key) {
    std::lock_guard lock(m_mutex);
    m_entries.erase(user_entry(user_key));
}

void LoginThrottle::count_failure(const std::string& key, TimePoint now) {
    Entry& entry = m_entries[key];
    std::erase_if(entry.failures,
                  [&](TimePoint failure) { return failure <= now - m_rules.window; });
    entry.failures.push_back(now);
    if (entry.failures.size() >= m_rules.max_failures) {
        entry.blocked_until = now + m_rules.block;
        entry.failures.clear();
    }
}

// Drops entries that no longer count, so guessing at endless names cannot grow memory for long.
void LoginThrottle::sweep(TimePoint now) {
    if (now - m_last_sweep < std::chrono::minutes(1)) {
        return;
    }
    m_last_sweep = now;
    std::erase_if(m_entries, [&](const auto& item) {
        const Entry& entry = item.second;
        const bool recent = std::any_of(entry.failures.begin(), entry.failures.end(),
                                        [&](TimePoint t) { return t > now - m_rules.window; });
        return !recent && entry.blocked_until <= now;
    });
}

} // namespace halvorin::account
