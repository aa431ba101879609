/*
 * Reads a summary of every account with one query, from PostgreSQL when a database URL is set and
 * from the SQLite file otherwise. Both paths run the same SQL and turn rows into summaries with
 * the same template; a small adapter gives an indexed PostgreSQL row the column reads of a SQLite
 * statement. The first failure ends the listing, and no partial list is returned.
 */
#include "admin/account_listing.h"

#include "domain/disabled_account.h"
#include "store/epoch_seconds.h"
#include "store/pg_connection.h"
#include "store/sqlite_connection.h"

namespace halvorin::account {

namespace {

// The same columns from both stores: name, created, last seen (or NULL), PCs, machines, hash.
constexpr const char* listing_sql =
    "SELECT a.username, a.created_at, "
    "(SELECT max(last_seen) FROM machines WHERE account_id = a.id), "
    "(SELECT count(*) FROM records WHERE account_id = a.id AND NOT deleted), "
    "(SELECT count(*) FROM machines WHERE account_id = a.id), a.password_hash "
    "FROM accounts AS a ORDER BY a.username_key";

// One row of listing_sql, from anything that reads a column of the row by its number.
template <typename Row>
AccountSummary summary_of(const Row& row) {
    // The numbers are positions in listing_sql's SELECT, counted from 0, so a column added or
    // moved there must be changed here too.
    AccountSummary summary;
    summary.username = row.text(0);
    summary.created_at = from_seconds(row.integer(1));
    // max over no machines is NULL, which leaves last_seen empty.
    if (!row.is_null(2)) {
        summary.last_seen = from_seconds(row.integer(2));
    }
    summary.pcs = row.integer(3);
    summary.machines = row.integer(4);
    // Whether an account is disabled is read from its stored hash; the hash itself does not go
    // into the summary.
    summary.disabled = is_disabled_hash(row.text(5));
    return summary;
}

// A row of PostgreSQL's answer read as SQLite's query reads its current one.
struct PgRow {
    // Only a reference, so the adapter must not outlive the answer it reads.
    const PgRows& rows;
    int row;
    std::string text(int column) const { return rows.text(row, column); }
    std::int64_t integer(int column) const { return rows.integer(row, column); }
    bool is_null(int column) const { return rows.is_null(row, column); }
};

Result<std::vector<AccountSummary>> from_sqlite(const std::filesystem::path& path) {
    auto connection = SqliteConnection::open(path);
    if (!connection) {
        return std::move(connection).problem();
    }
    auto select = (*connection)->query(listing_sql);
    if (!select) {
        return std::move(select).problem();
    }
    std::vector<AccountSummary> accounts;
    while (true) {
        // A step has three outcomes: a problem, false once the rows have run out, or true with a
        // row ready. That row is read through the statement itself, so it must be copied out
        // before the next step.
        auto row = (*select)->step();
        if (!row) {
            return std::move(row).problem();
        }
        if (!row.value()) {
            return accounts;
        }
        accounts.push_back(summary_of(**select));
    }
}

Result<std::vector<AccountSummary>> from_postgresql(const std::string& url) {
    auto connection = PgConnection::open(url);
    if (!connection) {
        return std::move(connection).problem();
    }
    auto rows = (*connection)->query(listing_sql);
    if (!rows) {
        return std::move(rows).problem();
    }
    std::vector<AccountSummary> accounts;
    for (int row = 0; row < rows->size(); ++row) {
        accounts.push_back(summary_of(PgRow{*rows, row}));
    }
    return accounts;
}

} // namespace

Result<std::vector<AccountSummary>> list_accounts(const Options& options) {
    if (options.database_url.empty()) {
        return from_sqlite(options.database);
    }
    return from_postgresql(options.database_url);
}

} // namespace halvorin::account
