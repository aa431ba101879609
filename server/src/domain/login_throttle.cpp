/*
 * Works out how long a sign-in or registration must wait, from failure times and block times kept
 * in a ledger. Callers ask blocked_for or address_blocked_for before an attempt and report its
 * outcome afterwards; the recording methods refuse nothing themselves. Address and pair entries
 * block and start over at the limit, while a name's entry keeps its failures so that its delay can
 * grow. The object itself holds only the time of the last sweep, under a mutex.
 */
#include "domain/login_throttle.h"

#include <algorithm>

namespace halvorin::account {

namespace {

// The prefixes keep the kinds of entry apart in the one ledger, so a user named like an address
// does not share its count.
std::string user_entry(const std::string& user_key) {
    return "user:" + user_key;
}
std::string address_entry(const std::string& address) {
    return "addr:" + address;
}
// Apart from the address's failures, so registrations that succeed do not count towards a sign-in
// block.
std::string registration_entry(const std::string& address) {
    return "reg:" + address;
}
// Addresses hold no '|', so the pair cannot be read another way.
std::string pair_entry(const std::string& user_key, const std::string& address) {
    return "pair:" + address + "|" + user_key;
}

std::optional<std::chrono::seconds> wait_until(TimePoint until, TimePoint now) {
    // A block that ends exactly now is over.
    if (until <= now) {
        return std::nullopt;
    }
    // Rounded up: with 200 ms left the answer is 1 second, not 0, so whoever waits that long finds
    // the block over.
    return std::chrono::ceil<std::chrono::seconds>(until - now);
}

} // namespace

Result<std::optional<std::chrono::seconds>>
LoginThrottle::blocked_for(const std::string& user_key, const std::string& address, TimePoint now) {
    if (auto swept = sweep(now); !swept) {
        return std::move(swept).problem();
    }
    auto entries = m_ledger.read(
        {address_entry(address), pair_entry(user_key, address), user_entry(user_key)});
    if (!entries) {
        return std::move(entries).problem();
    }
    // The indexes follow the order of the names in the read above; change both together.
    const ThrottleEntry& by_address = entries.value()[0];
    const ThrottleEntry& by_pair = entries.value()[1];
    const ThrottleEntry& by_name = entries.value()[2];
    TimePoint until = std::max(by_address.blocked_until, by_pair.blocked_until);
    // The name's delay applies only if this pair has failed lately, so failures from elsewhere do
    // not hold up an address with none of its own.
    if (has_failed(by_pair, now)) {
        until = std::max(until, by_name.blocked_until);
    }
    return wait_until(until, now);
}

Result<void> LoginThrottle::record_failure(const std::string& user_key, const std::string& address,
                                           TimePoint now) {
    return m_ledger.change(
        {address_entry(address), pair_entry(user_key, address), user_entry(user_key)},
        [&](std::vector<ThrottleEntry>& entries) {
            count_failure(entries[0], now);
            count_failure(entries[1], now);
            count_name_failure(entries[2], now);
        });
}

Result<void> LoginThrottle::record_success(const std::string& user_key,
                                           const std::string& address) {
    // The address entry is left out on purpose: one right password must not wipe out its guesses
    // at other names.
    return m_ledger.change({pair_entry(user_key, address), user_entry(user_key)},
                           [](std::vector<ThrottleEntry>& entries) {
                               for (ThrottleEntry& entry : entries) {
                                   entry = {};
                               }
                           });
}

Result<std::optional<std::chrono::seconds>>
LoginThrottle::address_blocked_for(const std::string& address, TimePoint now) {
    if (auto swept = sweep(now); !swept) {
        return std::move(swept).problem();
    }
    auto entries = m_ledger.read({address_entry(address)});
    if (!entries) {
        return std::move(entries).problem();
    }
    return wait_until(entries.value().front().blocked_until, now);
}

// Uses the same entry as failed sign-ins: with the default limit of 5, four of those and one taken
// name within the window block the address for both.
Result<void> LoginThrottle::record_address_failure(const std::string& address, TimePoint now) {
    return m_ledger.change({address_entry(address)}, [&](std::vector<ThrottleEntry>& entries) {
        count_failure(entries.front(), now);
    });
}

// The entry's registrations are those within the window; its block time keeps it from the
// sweep while the last of them counts.
Result<std::optional<std::chrono::seconds>>
LoginThrottle::take_registration(const std::string& address, TimePoint now) {
    std::optional<std::chrono::seconds> wait;
    auto changed =
        m_ledger.change({registration_entry(address)}, [&](std::vector<ThrottleEntry>& entries) {
            ThrottleEntry& entry = entries.front();
            // A registration exactly one window old no longer counts.
            std::erase_if(entry.failures, [&](TimePoint made) {
                return made <= now - m_rules.registration_window;
            });
            if (entry.failures.size() >= m_rules.max_registrations) {
                // Times are appended in order, so the front is the oldest, and its leaving the
                // window frees a place. With five made from 10:00 to 10:40 and a window of an
                // hour, a try at 10:50 waits 600 seconds. The refused try is not added, so asking
                // again does not lengthen the wait.
                wait = wait_until(entry.failures.front() + m_rules.registration_window, now);
                return;
            }
            entry.failures.push_back(now);
            entry.blocked_until = now + m_rules.registration_window;
        });
    if (!changed) {
        return std::move(changed).problem();
    }
    return wait;
}

void LoginThrottle::count_failure(ThrottleEntry& entry, TimePoint now) const {
    std::erase_if(entry.failures,
                  [&](TimePoint failure) { return failure <= now - m_rules.window; });
    entry.failures.push_back(now);
    if (entry.failures.size() >= m_rules.max_failures) {
        entry.blocked_until = now + m_rules.block;
        // The block replaces the count: once it is over, it takes max_failures new failures to
        // block again.
        entry.failures.clear();
    }
}

// The failures stay, so that the delay grows while they come; only the last few are kept,
// enough to reach the longest delay.
void LoginThrottle::count_name_failure(ThrottleEntry& entry, TimePoint now) const {
    std::erase_if(entry.failures,
                  [&](TimePoint failure) { return failure <= now - m_rules.window; });
    entry.failures.push_back(now);
    if (entry.failures.size() < m_rules.max_failures) {
        return;
    }
    std::chrono::seconds delay = m_rules.first_delay;
    // With the default rules the fifth failure gives 5 s, then 10, 20 and 40; the ninth would give
    // 80 and is held at 60.
    for (std::size_t more = m_rules.max_failures; more < entry.failures.size(); ++more) {
        delay = std::min(delay * 2, m_rules.max_delay);
    }
    // Needed when the loop does not run and first_delay is itself above max_delay.
    delay = std::min(delay, m_rules.max_delay);
    // Never shortens a wait already set.
    entry.blocked_until = std::max(entry.blocked_until, now + delay);
    // Dropping the oldest stops the growth of the list: by default eight stay, and the next
    // failure makes nine and the longest delay again.
    if (delay == m_rules.max_delay) {
        entry.failures.erase(entry.failures.begin());
    }
}

// The block time is looked at too, because count_failure empties the failures as it blocks.
bool LoginThrottle::has_failed(const ThrottleEntry& entry, TimePoint now) const {
    return entry.blocked_until > now ||
           std::any_of(entry.failures.begin(), entry.failures.end(),
                       [&](TimePoint failure) { return failure > now - m_rules.window; });
}

// Drops entries that no longer count, so guessing at endless names cannot grow them for long.
Result<void> LoginThrottle::sweep(TimePoint now) {
    {
        // Guards only the time of the last sweep and is let go before the ledger is called, so a
        // slow sweep does not hold up other sign-ins.
        const std::lock_guard lock(m_sweep_mutex);
        if (now - m_last_sweep < std::chrono::minutes(1)) {
            return Done{};
        }
        // Set before the sweep runs, so callers that arrive meanwhile skip it.
        m_last_sweep = now;
    }
    return m_ledger.forget_stale(now - m_rules.window, now);
}

} // namespace halvorin::account
