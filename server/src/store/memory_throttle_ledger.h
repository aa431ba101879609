#pragma once

#include "store/throttle_ledger.h"

#include <mutex>
#include <unordered_map>

namespace halvorin::account {

// The counts of one process, which a restart forgets: enough for one instance on SQLite.
class MemoryThrottleLedger final : public ThrottleLedger {
  public:
    Result<std::vector<ThrottleEntry>> read(const std::vector<std::string>& keys) override;
    Result<void> change(const std::vector<std::string>& keys,
                        const ThrottleChange& change) override;
    Result<void> forget_stale(TimePoint failures_before, TimePoint now) override;

  private:
    std::vector<ThrottleEntry> entries_of(const std::vector<std::string>& keys) const;

    std::mutex m_mutex;
    std::unordered_map<std::string, ThrottleEntry> m_entries;
};

} // namespace halvorin::account
