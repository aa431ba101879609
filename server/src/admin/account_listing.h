#pragma once

#include "config/options.h"
#include "core/clock.h"
#include "core/result.h"

#include <optional>
#include <string>
#include <vector>

namespace halvorin::account {

struct AccountSummary {
    std::string username;
    TimePoint created_at;
    // The last sign-in, or the last request of one of its machines (counted once a day).
    std::optional<TimePoint> last_seen;
    std::int64_t pcs = 0;
    std::int64_t machines = 0;
    bool disabled = false;
};

// Every account of the database that the options name, by name, in one read.
Result<std::vector<AccountSummary>> list_accounts(const Options& options);

} // namespace halvorin::account
