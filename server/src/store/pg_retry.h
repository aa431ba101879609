#pragma once

#include "ops/metrics.h"
#include "store/pg_connection.h"

#include <chrono>
#include <thread>

namespace halvorin::account {

inline constexpr int pg_attempts = 5;

// Runs attempt, a whole transaction or a statement on its own, again while it fails because
// it clashed with another transaction (a serialization failure or a deadlock), at most
// pg_attempts times in all, after a short pause that grows.
template <typename Attempt>
auto retrying(PgConnection& connection, Attempt attempt) -> decltype(attempt()) {
    for (int round = 1;; ++round) {
        auto outcome = attempt();
        if (outcome || connection.last_failure() != PgFailure::Contention || round == pg_attempts) {
            return outcome;
        }
        connection.abandon();
        process_metrics().database_retry();
        std::this_thread::sleep_for(std::chrono::milliseconds(round * round));
    }
}

} // namespace halvorin::account
