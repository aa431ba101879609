#include "admin/account_listing.h"

#include "domain/disabled_account.h"
#include "store/epoch_seconds.h"
#include "store/pg_connection.h"
#include "store/sqlite_connection.h"

namespace halvorin::account {

namespace {

// The same columns from both stores: name, created, last seen (or NULL), PCs, machines, hash.
Result<std::vector<AccountSummary>> from_sqlite(const std::filesystem::path& path) {
    auto connection = SqliteConnection::open(path);
    if (!connection) {
        return std::move(connection).problem();
    }
    auto select =
        (*connection)
            ->query("SELECT a.username, a.created_at, "
                    "(SELECT max(last_seen) FROM machines WHERE account_id = a.id), "
                    "(SELECT count(*) FROM records WHERE account_id = a.id AND NOT deleted), "
                    "(SELECT count(*) FROM machines WHERE account_id = a.id), a.password_hash "
                    "FROM accounts AS a ORDER BY a.username_key");
    if (!select) {
        return std::move(select).problem();
    }
    std::vector<AccountSummary> accounts;
    while (true) {
        auto row = (*select)->step();
        if (!row) {
            return std::move(row).problem();
        }
        if (!row.value()) {
            return accounts;
        }
        SqliteQuery& query = **select;
        AccountSummary summary;
        summary.username = query.text(0);
        summary.created_at = from_seconds(query.integer(1));
        if (!query.is_null(2)) {
            summary.last_seen = from_seconds(query.integer(2));
        }
        summary.pcs = query.integer(3);
        summary.machines = query.integer(4);
        summary.disabled = is_disabled_hash(query.text(5));
        accounts.push_back(std::move(summary));
    }
}

Result<std::vector<AccountSummary>> from_postgresql(const std::string& url) {
    auto connection = PgConnection::open(url);
    if (!connection) {
        return std::move(connection).problem();
    }
    auto rows =
        (*connection)
            ->query("SELECT a.username, a.created_at, "
                    "(SELECT max(last_seen) FROM machines WHERE account_id = a.id), "
                    "(SELECT count(*) FROM records WHERE account_id = a.id AND NOT deleted), "
                    "(SELECT count(*) FROM machines WHERE account_id = a.id), a.password_hash "
                    "FROM accounts AS a ORDER BY a.username_key");
    if (!rows) {
        return std::move(rows).problem();
    }
    std::vector<AccountSummary> accounts;
    for (int row = 0; row < rows->size(); ++row) {
        AccountSummary summary;
        summary.username = rows->text(row, 0);
        summary.created_at = from_seconds(rows->integer(row, 1));
        if (!rows->is_null(row, 2)) {
            summary.last_seen = from_seconds(rows->integer(row, 2));
        }
        summary.pcs = rows->integer(row, 3);
        summary.machines = rows->integer(row, 4);
        summary.disabled = is_disabled_hash(rows->text(row, 5));
        accounts.push_back(std::move(summary));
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
