#include "store/sqlite_schema.h"

#include "store/schema_version.h"

#include <chrono>
#include <thread>

namespace halvorin::account {

namespace {

constexpr const char* accounts_table = R"sql(
CREATE TABLE accounts (
    id INTEGER PRIMARY KEY,
    username TEXT NOT NULL,
    username_key TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
)sql";

// Records are never reordered: ids grow, so a list in id order is in the order PCs joined it.
// A link says that a sign-in was sent a record by a pull (local_id NULL) or pushed it under
// local_id; base is the keyed digest of its password and auto_connect as last pushed.
// last_push is the keyed digest of the body of the sign-in's last push that changed something.
constexpr const char* list_tables = R"sql(
CREATE TABLE sign_ins (
    id INTEGER PRIMARY KEY,
    digest BLOB NOT NULL UNIQUE,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL,
    last_push BLOB,
    last_push_count INTEGER
);
CREATE INDEX sign_ins_by_expiry ON sign_ins(expires_at);
CREATE TABLE records (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    public_id TEXT NOT NULL,
    name TEXT NOT NULL,
    rustdesk_id TEXT NOT NULL,
    sealed_password BLOB,
    auto_connect INTEGER NOT NULL,
    deleted INTEGER NOT NULL DEFAULT 0,
    UNIQUE (account_id, public_id)
);
CREATE INDEX deleted_records ON records(account_id) WHERE deleted;
CREATE TABLE links (
    sign_in_id INTEGER NOT NULL REFERENCES sign_ins(id) ON DELETE CASCADE,
    record_id INTEGER NOT NULL REFERENCES records(id) ON DELETE CASCADE,
    local_id TEXT,
    base BLOB,
    PRIMARY KEY (sign_in_id, record_id)
) WITHOUT ROWID;
CREATE UNIQUE INDEX links_by_local_id ON links(sign_in_id, local_id) WHERE local_id IS NOT NULL;
CREATE INDEX links_by_record ON links(record_id);
)sql";

// Indexes that add no meaning, only speed: made at every start where missing, so that files of
// the same version made before them get them too. Reading an account's records in id order
// walks this one instead of sorting them.
constexpr const char* speed_indexes = R"sql(
CREATE INDEX IF NOT EXISTS records_by_account ON records(account_id);
)sql";

// Version 1 kept one list per account, replaced whole by every push. Its lists become records
// in their order, under their ids; its tokens stay valid and start with no links, so the first
// push of each ties the PCs it holds by name and RustDesk ID.
constexpr const char* upgrade_from_1 = R"sql(
INSERT INTO sign_ins (digest, account_id, expires_at)
    SELECT digest, account_id, expires_at FROM tokens;
INSERT INTO records (account_id, public_id, name, rustdesk_id, sealed_password, auto_connect)
    SELECT account_id, id, name, rustdesk_id, sealed_password, auto_connect FROM connections
    ORDER BY account_id, position;
DROP TABLE connections;
DROP TABLE tokens;
)sql";

// Version 3 keeps the number in a table, as the PostgreSQL store does. user_version stays at 3
// from then on, so that a service from before the table refuses the file instead of reading
// it as its own.
constexpr const char* version_table = R"sql(
CREATE TABLE schema_version (version INTEGER NOT NULL);
INSERT INTO schema_version VALUES (3);
PRAGMA user_version = 3;
)sql";

// Version 4 keeps what a push and a pull leave per machine of an account, not per sign-in.
// Sign-ins and machines come and go, and their numbers key the reply cache: AUTOINCREMENT
// never hands a number out twice.
// Each sign-in of before becomes a machine of its own under its own number, so its links and
// last push stay; its links keep their one digest of password and auto_connect (legacy_base)
// until that machine's next push gives each field a base of its own.
constexpr const char* upgrade_to_4 = R"sql(
CREATE TABLE machines (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    machine TEXT,
    last_seen INTEGER NOT NULL,
    last_push BLOB,
    last_push_count INTEGER,
    UNIQUE (account_id, machine)
);
INSERT INTO machines (id, account_id, machine, last_seen, last_push, last_push_count)
    SELECT id, account_id, NULL, CAST(strftime('%s', 'now') AS INTEGER), last_push,
           last_push_count FROM sign_ins;
CREATE TABLE new_sign_ins (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    digest BLOB NOT NULL UNIQUE,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    machine_id INTEGER NOT NULL REFERENCES machines(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL
);
INSERT INTO new_sign_ins (id, digest, account_id, machine_id, expires_at)
    SELECT id, digest, account_id, id, expires_at FROM sign_ins;
CREATE TABLE new_links (
    machine_id INTEGER NOT NULL REFERENCES machines(id) ON DELETE CASCADE,
    record_id INTEGER NOT NULL REFERENCES records(id) ON DELETE CASCADE,
    local_id TEXT,
    legacy_base BLOB,
    password_base BLOB,
    auto_connect_base INTEGER,
    PRIMARY KEY (machine_id, record_id)
) WITHOUT ROWID;
INSERT INTO new_links (machine_id, record_id, local_id, legacy_base)
    SELECT sign_in_id, record_id, local_id, base FROM links;
DROP TABLE links;
DROP TABLE sign_ins;
ALTER TABLE new_sign_ins RENAME TO sign_ins;
ALTER TABLE new_links RENAME TO links;
CREATE INDEX sign_ins_by_expiry ON sign_ins(expires_at);
CREATE INDEX sign_ins_by_machine ON sign_ins(machine_id);
CREATE INDEX sign_ins_by_account ON sign_ins(account_id);
CREATE INDEX machines_by_last_seen ON machines(last_seen);
CREATE INDEX machines_without_id ON machines(account_id) WHERE machine IS NULL;
CREATE UNIQUE INDEX links_by_local_id ON links(machine_id, local_id) WHERE local_id IS NOT NULL;
CREATE INDEX links_by_record ON links(record_id);
CREATE TABLE totp (
    account_id INTEGER PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
    sealed_secret BLOB NOT NULL,
    enabled INTEGER NOT NULL,
    last_step INTEGER NOT NULL
);
CREATE TABLE recovery_codes (
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    digest BLOB NOT NULL,
    PRIMARY KEY (account_id, digest)
) WITHOUT ROWID;
CREATE TABLE second_step_tickets (
    digest BLOB PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    machine TEXT,
    expires_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX second_step_tickets_by_expiry ON second_step_tickets(expires_at);
UPDATE schema_version SET version = 4;
)sql";

// Version 5 keeps each PC's tags, and what each machine last pushed or was sent of them, each
// as one text of the tags joined by U+001F; "" for none, which every PC of before has.
constexpr const char* upgrade_to_5 = R"sql(
ALTER TABLE records ADD COLUMN tags TEXT NOT NULL DEFAULT '';
ALTER TABLE links ADD COLUMN tags_base TEXT NOT NULL DEFAULT '';
UPDATE schema_version SET version = 5;
)sql";

Result<void> create_schema(SqliteConnection& connection, std::int64_t version) {
    static_assert(current_schema_version == 5, "add the upgrade to the new version here");
    if (version == 0) {
        if (auto made = connection.execute(accounts_table); !made) {
            return made;
        }
    }
    if (version < 2) {
        if (auto made = connection.execute(list_tables); !made) {
            return made;
        }
    }
    if (version == 1) {
        if (auto moved = connection.execute(upgrade_from_1); !moved) {
            return moved;
        }
    }
    if (version < 3) {
        if (auto made = connection.execute(version_table); !made) {
            return made;
        }
    }
    if (version < 4) {
        if (auto upgraded = connection.execute(upgrade_to_4); !upgraded) {
            return upgraded;
        }
    }
    return connection.execute(upgrade_to_5);
}

Result<std::int64_t> single_integer(SqliteConnection& connection, const char* sql) {
    auto query = connection.query(sql);
    if (!query) {
        return std::move(query).problem();
    }
    auto row = (*query)->step();
    if (!row) {
        return std::move(row).problem();
    }
    return row.value() && !(*query)->is_null(0) ? (*query)->integer(0) : 0;
}

// Files from before version 3 have only user_version.
Result<std::int64_t> read_version(SqliteConnection& connection) {
    auto has_table =
        single_integer(connection, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                   "name = 'schema_version'");
    if (!has_table) {
        return has_table;
    }
    return single_integer(connection, has_table.value() != 0
                                          ? "SELECT max(version) FROM schema_version"
                                          : "PRAGMA user_version");
}

Result<void> create_tables(SqliteConnection& connection) {
    if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun) {
        return begun;
    }
    auto version = read_version(connection);
    Result<void> outcome = Done{};
    if (!version) {
        outcome = std::move(version).problem();
    } else if (version.value() > current_schema_version) {
        outcome = problem(ProblemKind::Internal, newer_schema_text);
    } else if (version.value() < current_schema_version) {
        outcome = create_schema(connection, version.value());
    }
    if (outcome) {
        outcome = connection.execute(speed_indexes);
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
    // Commits do not wait for the disk here: the store syncs the log for groups of them
    // (WalSync) before it answers, so a commit still survives a power loss.
    return connection.execute("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;");
}

Result<void> prepare_database(SqliteConnection& connection) {
    // Switching the file to WAL takes a lock that SQLite may refuse at once, without its busy
    // wait, while another instance opening the same new file does the same: try a little longer.
    Result<void> wal = connection.execute("PRAGMA journal_mode = WAL");
    for (int attempt = 1; !wal && attempt < 50; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        wal = connection.execute("PRAGMA journal_mode = WAL");
    }
    if (!wal) {
        return wal;
    }
    if (auto prepared = prepare_connection(connection); !prepared) {
        return prepared;
    }
    return create_tables(connection);
}

} // namespace halvorin::account
