/*
 * Keeps throttle entries in a hash map under one mutex; a key without an entry reads as a default
 * one, and empty or stale entries are erased.
 */
#include "store/memory_throttle_ledger.h"

#include <algorithm>

namespace halvorin::account {

// The caller must hold m_mutex. Answers one entry per key, in the order of keys.
std::vector<ThrottleEntry>
MemoryThrottleLedger::entries_of(const std::vector<std::string>& keys) const {
    std::vector<ThrottleEntry> entries;
    entries.reserve(keys.size());
    for (const std::string& key : keys) {
        const auto found = m_entries.find(key);
        entries.push_back(found == m_entries.end() ? ThrottleEntry{} : found->second);
    }
    return entries;
}

Result<std::vector<ThrottleEntry>>
MemoryThrottleLedger::read(const std::vector<std::string>& keys) {
    const std::lock_guard lock(m_mutex);
    return entries_of(keys);
}

Result<void> MemoryThrottleLedger::change(const std::vector<std::string>& keys,
                                          const ThrottleChange& change) {
    const std::lock_guard lock(m_mutex);
    std::vector<ThrottleEntry> entries = entries_of(keys);
    // Works on copies under the lock: it must keep their number and order and not call this
    // ledger, which would lock m_mutex twice.
    change(entries);
    for (std::size_t index = 0; index < keys.size(); ++index) {
        if (entries[index].empty()) {
            m_entries.erase(keys[index]);
        } else {
            m_entries[keys[index]] = std::move(entries[index]);
        }
    }
    return Done{};
}

Result<void> MemoryThrottleLedger::forget_stale(TimePoint failures_before, TimePoint now) {
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const auto& item) {
        const ThrottleEntry& entry = item.second;
        const bool recent =
            std::any_of(entry.failures.begin(), entry.failures.end(),
                        [&](TimePoint failure) { return failure > failures_before; });
        // With failures_before 100 and now 120, a last failure at 100 and a block until 120 let
        // the entry go; a failure at 101 keeps it.
        return !recent && entry.blocked_until <= now;
    });
    return Done{};
}

} // namespace halvorin::account
