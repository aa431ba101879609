#pragma once

#include "store/pg_pool.h"
#include "store/throttle_ledger.h"

#include <memory>

namespace halvorin::account {

// The counts in the shared database, so that five failures spread over several instances
// block as five failures on one do. Each change locks its keys (advisory locks, taken in one
// order) for the length of its transaction.
class PgThrottleLedger final : public ThrottleLedger {
  public:
    explicit PgThrottleLedger(std::shared_ptr<PgPool> pool) : m_pool(std::move(pool)) {}

    Result<std::vector<ThrottleEntry>> read(const std::vector<std::string>& keys) override;
    Result<void> change(const std::vector<std::string>& keys,
                        const ThrottleChange& change) override;
    Result<void> forget_stale(TimePoint failures_before, TimePoint now) override;

  private:
    std::shared_ptr<PgPool> m_pool;
};

} // namespace halvorin::account
