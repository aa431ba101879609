#include "store/pg_schema.h"

#include "store/schema_version.h"

namespace halvorin::account {

namespace {

// The tables mirror the SQLite store's (see sqlite_schema.cpp). Beside them: list_version
// counts the changes of each account's list, so that an instance can tell that a reply it
// keeps is out of date; login_throttle holds the failed sign-ins that every instance counts,
// their times in microseconds. Records and links leave half of each page free: a push that
// changes every password then rewrites its rows within their pages, without touching an index.
constexpr const char* tables = R"sql(
CREATE TABLE schema_version (
    version BIGINT NOT NULL
);
CREATE TABLE accounts (
    id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    username TEXT NOT NULL,
    username_key TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    created_at BIGINT NOT NULL,
    list_version BIGINT NOT NULL DEFAULT 0
);
CREATE TABLE sign_ins (
    id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    digest BYTEA NOT NULL UNIQUE,
    account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    expires_at BIGINT NOT NULL,
    last_push BYTEA,
    last_push_count BIGINT
);
CREATE INDEX sign_ins_by_expiry ON sign_ins(expires_at);
CREATE INDEX sign_ins_by_account ON sign_ins(account_id);
CREATE TABLE records (
    id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    public_id TEXT NOT NULL,
    name TEXT NOT NULL,
    rustdesk_id TEXT NOT NULL,
    sealed_password BYTEA,
    auto_connect BOOLEAN NOT NULL,
    deleted BOOLEAN NOT NULL DEFAULT false,
    UNIQUE (account_id, public_id)
) WITH (fillfactor = 50);
CREATE INDEX deleted_records ON records(account_id) WHERE deleted;
CREATE TABLE links (
    sign_in_id BIGINT NOT NULL REFERENCES sign_ins(id) ON DELETE CASCADE,
    record_id BIGINT NOT NULL REFERENCES records(id) ON DELETE CASCADE,
    local_id TEXT,
    base BYTEA,
    PRIMARY KEY (sign_in_id, record_id)
) WITH (fillfactor = 50);
CREATE UNIQUE INDEX links_by_local_id ON links(sign_in_id, local_id) WHERE local_id IS NOT NULL;
CREATE INDEX links_by_record ON links(record_id);
CREATE TABLE login_throttle (
    key TEXT PRIMARY KEY,
    failures BIGINT[] NOT NULL,
    blocked_until BIGINT NOT NULL
);
)sql";

// Any number will do, as long as nothing else in the database takes the same lock.
constexpr const char* lock_schema = "SELECT pg_advisory_xact_lock(7411586028651340393)";

Result<std::int64_t> read_version(PgConnection& connection) {
    auto present = connection.query("SELECT to_regclass('schema_version') IS NOT NULL");
    if (!present) {
        return std::move(present).problem();
    }
    if (!present->boolean(0, 0)) {
        return 0;
    }
    auto version = connection.query("SELECT max(version) FROM schema_version");
    if (!version) {
        return std::move(version).problem();
    }
    return version->is_null(0, 0) ? 0 : version->integer(0, 0);
}

Result<void> create_or_upgrade(PgConnection& connection) {
    if (auto locked = connection.execute(lock_schema); !locked) {
        return locked;
    }
    auto version = read_version(connection);
    if (!version) {
        return std::move(version).problem();
    }
    if (version.value() > current_schema_version) {
        return problem(ProblemKind::Internal, newer_schema_text);
    }
    if (version.value() == current_schema_version) {
        return Done{};
    }
    // PostgreSQL came with version 3, so there is nothing older to upgrade.
    if (auto made = connection.execute(tables); !made) {
        return made;
    }
    return connection.execute("INSERT INTO schema_version VALUES (3)");
}

} // namespace

Result<void> prepare_pg_database(PgConnection& connection) {
    static_assert(current_schema_version == 3, "add the upgrade to the new version above");
    if (auto begun = connection.execute("BEGIN"); !begun) {
        return begun;
    }
    auto outcome = create_or_upgrade(connection);
    if (outcome) {
        outcome = connection.execute("COMMIT");
    }
    if (!outcome) {
        (void)connection.execute("ROLLBACK");
    }
    return outcome;
}

} // namespace halvorin::account
