#include "store/sqlite_schema.h"

namespace halvorin::account {

namespace {

constexpr std::int64_t schema_version = 1;

constexpr const char* schema = R"sql(
CREATE TABLE accounts (
    id INTEGER PRIMARY KEY,
    username TEXT NOT NULL,
    username_key TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE tokens (
    digest BLOB PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX tokens_by_expiry ON tokens(expires_at);
CREATE TABLE connections (
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    id TEXT NOT NULL,
    name TEXT NOT NULL,
    rustdesk_id TEXT NOT NULL,
    sealed_password BLOB,
    auto_connect INTEGER NOT NULL,
    PRIMARY KEY (account_id, position)
) WITHOUT ROWID;
PRAGMA user_version = 1;
)sql";

Result<std::int64_t> read_version(SqliteConnection& connection) {
    auto query = connection.query("PRAGMA user_version");
    if (!query) {
        return std::move(query).problem();
    }
    auto row = (*query)->step();
    if (!row) {
        return std::move(row).problem();
    }
    return row.value() ? (*query)->integer(0) : 0;
}

Result<void> create_tables(SqliteConnection& connection) {
    if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun) {
        return begun;
    }
    auto version = read_version(connection);
    Result<void> outcome = Done{};
    if (!version) {
        outcome = std::move(version).problem();
    } else if (version.value() > schema_version) {
        outcome = problem(ProblemKind::Internal,
                          "the database was made by a newer version of this service");
    } else if (version.value() == 0) {
        outcome = connection.execute(schema);
    }
    if (!outcome) {
        (void)connection.execute("ROLLBACK");
        return outcome;
    }
    if (auto committed = connection.execute("COMMIT"); !committed) {
        (void)connection.execute("ROLLBACK");
        return committed;
    }
    return Done{};
}

} // namespace

Result<void> prepare_connection(SqliteConnection& connection) {
    // In WAL mode only FULL makes a commit survive a power loss.
    return connection.execute("PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;");
}

Result<void> prepare_database(SqliteConnection& connection) {
    if (auto wal = connection.execute("PRAGMA journal_mode = WAL"); !wal) {
        return wal;
    }
    if (auto prepared = prepare_connection(connection); !prepared) {
        return prepared;
    }
    return create_tables(connection);
}

} // namespace halvorin::account
