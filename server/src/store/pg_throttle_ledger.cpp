/*
 * Keeps the login throttle's entries in a table that several instances share. A change runs as one
 * transaction: lock the keys, read their entries, let the callback edit them in memory, then write
 * them all back and commit. Entries travel in a vector parallel to the keys, so position ties an
 * entry to its key. Reading and forgetting are single statements that take no advisory locks.
 */
#include "store/pg_throttle_ledger.h"

#include "store/pg_retry.h"

#include <algorithm>
#include <chrono>

namespace halvorin::account {

namespace {

constexpr const char* select_entries =
    "SELECT key, failures, blocked_until FROM login_throttle WHERE key = ANY($1::text[])";

std::int64_t to_microseconds(TimePoint moment) {
    return std::chrono::duration_cast<std::chrono::microseconds>(moment.time_since_epoch()).count();
}

TimePoint from_microseconds(std::int64_t microseconds) {
    return TimePoint(
        std::chrono::duration_cast<TimePoint::duration>(std::chrono::microseconds(microseconds)));
}

PgArray texts_of(const std::vector<std::string>& keys) {
    PgArray array(PgType::Text);
    for (const std::string& key : keys) {
        array.text(key);
    }
    return array;
}

// Gives one entry for each key, in the order of keys, whatever order the rows come in. With keys a
// and b and a row only for b, entry 0 stays at its defaults and entry 1 is filled. The keys should
// differ from one another, as a row fills only the first position that matches.
Result<std::vector<ThrottleEntry>> read_entries(PgConnection& connection,
                                                const std::vector<std::string>& keys) {
    auto rows = connection.query(select_entries, PgParams().array(texts_of(keys)));
    if (!rows) {
        return std::move(rows).problem();
    }
    std::vector<ThrottleEntry> entries(keys.size());
    for (int row = 0; row < rows->size(); ++row) {
        const auto at = std::find(keys.begin(), keys.end(), rows->text(row, 0));
        if (at == keys.end()) {
            continue;
        }
        ThrottleEntry& entry = entries[static_cast<std::size_t>(at - keys.begin())];
        for (const std::int64_t failure : rows->integers(row, 1)) {
            entry.failures.push_back(from_microseconds(failure));
        }
        entry.blocked_until = from_microseconds(rows->integer(row, 2));
    }
    return entries;
}

// An empty entry removes its row instead of storing a blank one, which reads back the same way.
// Otherwise the whole failures array is replaced, not appended to, so the entry must come from a
// read under the same locks.
PgStatement write_entry(const std::string& key, const ThrottleEntry& entry) {
    if (entry.empty()) {
        return PgStatement{"DELETE FROM login_throttle WHERE key = $1::text", PgParams().text(key)};
    }
    PgArray failures(PgType::BigInt);
    for (const TimePoint failure : entry.failures) {
        failures.integer(to_microseconds(failure));
    }
    return PgStatement{
        "INSERT INTO login_throttle (key, failures, blocked_until) "
        "VALUES ($1::text, $2::bigint[], $3::bigint) ON CONFLICT (key) DO UPDATE "
        "SET failures = excluded.failures, blocked_until = excluded.blocked_until",
        PgParams().text(key).array(failures).integer(to_microseconds(entry.blocked_until))};
}

} // namespace

Result<std::vector<ThrottleEntry>> PgThrottleLedger::read(const std::vector<std::string>& keys) {
    auto connection = m_pool->acquire();
    return retrying(*connection, [&] { return read_entries(*connection, keys); });
}

Result<void> PgThrottleLedger::change(const std::vector<std::string>& keys,
                                      const ThrottleChange& change) {
    // Taken in one order everywhere, two changes that share keys cannot wait for each other.
    std::vector<std::string> lock_order = keys;
    // Only this copy is sorted: keys must keep the caller's order, on which the callback relies to
    // find its entries.
    std::sort(lock_order.begin(), lock_order.end());
    auto connection = m_pool->acquire();
    // A clash repeats the whole transaction, callback included, on freshly read entries. The
    // callback can therefore run more than once and must not pile up effects outside the entries.
    auto changed = retrying(*connection, [&]() -> Result<void> {
        std::vector<PgStatement> lock;
        // At this level each statement takes a new snapshot. Under REPEATABLE READ the snapshot
        // would date from the lock statement, and the read could miss what was committed during
        // the wait.
        lock.push_back(PgStatement{"BEGIN ISOLATION LEVEL READ COMMITTED", {}});
        // Advisory locks also cover keys that have no row yet, which row locks could not. They
        // last until the transaction ends.
        lock.push_back(PgStatement{"SELECT pg_advisory_xact_lock(hashtextextended(k, 1)) "
                                   "FROM unnest($1::text[]) AS k ORDER BY k",
                                   PgParams().array(texts_of(lock_order))});
        if (auto locked = connection->batch(lock); !locked) {
            return std::move(locked).problem();
        }
        // Read after the locks, so that it sees what the change before committed.
        auto entries = read_entries(*connection, keys);
        if (!entries) {
            return std::move(entries).problem();
        }
        change(entries.value());
        std::vector<PgStatement> writes;
        for (std::size_t index = 0; index < keys.size(); ++index) {
            writes.push_back(write_entry(keys[index], entries.value()[index]));
        }
        // The commit comes last in the batch, so the locks are held until the entries are written.
        writes.push_back(PgStatement{"COMMIT", {}});
        if (auto written = connection->batch(writes); !written) {
            return std::move(written).problem();
        }
        return Done{};
    });
    // An attempt that returned early may have begun a transaction without committing it, so this
    // comes before the lease returns the connection.
    connection->abandon();
    return changed;
}

Result<void> PgThrottleLedger::forget_stale(TimePoint failures_before, TimePoint now) {
    auto connection = m_pool->acquire();
    auto forgotten = retrying(*connection, [&] {
        // A row stays while its block still runs or any failure is recent enough. With
        // failures_before at 100 and now at 200, failures 90 and 100 with a block until 200 are
        // deleted, but a failure at 101 keeps the row. An empty failures array leaves only the
        // block to decide.
        return connection->query(
            "DELETE FROM login_throttle WHERE blocked_until <= $2::bigint AND "
            "NOT EXISTS (SELECT 1 FROM unnest(failures) AS f WHERE f > $1::bigint)",
            PgParams().integer(to_microseconds(failures_before)).integer(to_microseconds(now)));
    });
    if (!forgotten) {
        return std::move(forgotten).problem();
    }
    return Done{};
}

} // namespace halvorin::account
