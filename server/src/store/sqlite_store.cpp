/*
 * Opens the SQLite store and keeps its accounts, sign-in tokens and machines. Lookups borrow a
 * pooled connection and query it directly, while changes go through write or write_transaction,
 * which let one writer in at a time and answer only after the commit has reached the disk. A
 * problem returned from inside write_transaction rolls back the whole change. Ending sign-ins can
 * leave machines and deleted records that nothing refers to, so the methods that end them clean up
 * within the same transaction. List transactions are begun with the same pool, write mutex and WAL
 * sync.
 */
#include "store/sqlite_store.h"

#include "store/epoch_seconds.h"
#include "store/sqlite_list_transaction.h"
#include "system/private_folder.h"

#include <chrono>

namespace halvorin::account {

namespace {

// Runs one statement that yields no rows, binding it with `bind`.
template <typename Bind>
Result<void> run_one(SqliteConnection& connection, const char* sql, Bind bind) {
    // If the statement cannot be prepared, the problem is returned before `bind` is called, so the
    // callback is only ever given a prepared statement.
    auto statement = connection.query(sql);
    if (!statement) {
        return std::move(statement).problem();
    }
    bind(**statement);
    return (*statement)->run();
}

// Machines without an id of their own live as long as a sign-in of theirs; the deleted records
// that no machine knows any more go too.
Result<void> forget_unreachable(SqliteConnection& connection, AccountId account) {
    // Callers must delete the sign-ins first, in the same transaction, since this test looks at
    // those that remain. A machine whose id is NULL never matches a later sign-in, so once its
    // last one is gone nothing leads back to the row.
    if (auto done = run_one(connection,
                            "DELETE FROM machines WHERE account_id = ?1 AND machine IS NULL AND "
                            "NOT EXISTS (SELECT 1 FROM sign_ins WHERE machine_id = machines.id)",
                            [&](SqliteQuery& query) { query.bind(1, account); });
        !done) {
        return done;
    }
    // This runs after the machines are gone, so it judges by the links left at that point. Records
    // not marked deleted stay, even without a link.
    return run_one(connection,
                   "DELETE FROM records WHERE account_id = ?1 AND deleted AND "
                   "NOT EXISTS (SELECT 1 FROM links WHERE links.record_id = records.id)",
                   [&](SqliteQuery& query) { query.bind(1, account); });
}

// The same cleanup for all accounts at once, with cut-offs in seconds. The two bounds differ: with
// both at 1000, a sign-in expiring at 1000 is removed, while a machine last seen at 1000 is kept
// and one last seen at 999 goes.
Result<void> forget_everywhere(SqliteConnection& connection, std::int64_t tokens_by,
                               std::int64_t machines_by) {
    // Sign-ins go first, because the search for machines without one further down depends on it.
    if (auto done = run_one(connection, "DELETE FROM sign_ins WHERE expires_at <= ?1",
                            [&](SqliteQuery& query) { query.bind(1, tokens_by); });
        !done) {
        return done;
    }
    // This cut-off applies to machines with an id of their own as well, which the next statement
    // never touches.
    if (auto done = run_one(connection, "DELETE FROM machines WHERE last_seen < ?1",
                            [&](SqliteQuery& query) { query.bind(1, machines_by); });
        !done) {
        return done;
    }
    if (auto done = connection.execute(
            "DELETE FROM machines WHERE machine IS NULL AND "
            "NOT EXISTS (SELECT 1 FROM sign_ins WHERE machine_id = machines.id)");
        !done) {
        return done;
    }
    return connection.execute(
        "DELETE FROM records WHERE deleted AND "
        "NOT EXISTS (SELECT 1 FROM links WHERE links.record_id = records.id)");
}

} // namespace

// The folder is prepared before the file inside it, and both before the pool opens the path. The
// first problem ends the call, and no store is created.
Result<std::unique_ptr<SqliteStore>> SqliteStore::open(const std::filesystem::path& path,
                                                       std::size_t connections) {
    if (auto folder = make_private_folder(path.parent_path()); !folder) {
        return std::move(folder).problem();
    }
    if (auto file = make_private_file(path); !file) {
        return std::move(file).problem();
    }
    auto pool = SqlitePool::open(path, connections);
    if (!pool) {
        return std::move(pool).problem();
    }
    // The constructor is private, so std::make_unique could not call it. The path is passed along
    // too, for the WAL sync.
    return std::unique_ptr<SqliteStore>(new SqliteStore(std::move(pool).value(), path));
}

// A single INSERT needs no BEGIN and COMMIT, as SQLite commits it by itself. It still runs through
// write for the writer's turn and the wait for the disk.
Result<AccountId> SqliteStore::create_account(const NewAccount& account) {
    return write([&]() -> Result<AccountId> { return insert_account(account); });
}

// Must be called from within write, since it does not take the writer's turn itself. It borrows
// its own connection because write does not pass one.
Result<AccountId> SqliteStore::insert_account(const NewAccount& account) {
    auto connection = m_pool->acquire();
    auto insert = connection->query("INSERT INTO accounts (username, username_key, "
                                    "password_hash, created_at) VALUES (?1, ?2, ?3, ?4) "
                                    "RETURNING id");
    if (!insert) {
        return std::move(insert).problem();
    }
    SqliteQuery& query = **insert;
    query.bind(1, account.username)
        .bind(2, account.username_key)
        .bind(3, account.password_hash)
        .bind(4, to_seconds(account.created_at));
    auto row = query.step();
    if (!row) {
        // The connection is asked about its latest failure, so this must come before anything else
        // runs on it. Only a uniqueness failure becomes a Conflict; other problems are passed on
        // unchanged.
        if (connection->last_failure_was_uniqueness()) {
            return problem(ProblemKind::Conflict, "user name taken");
        }
        return std::move(row).problem();
    }
    // The id has to be copied out now, because the next step moves the query off this row.
    const AccountId id = query.integer(0);
    // RETURNING yields the row before the insert is complete; finish it before answering.
    while (true) {
        auto more = query.step();
        if (!more) {
            return std::move(more).problem();
        }
        if (!more.value()) {
            break;
        }
    }
    return id;
}

// The search uses username_key, while the account returned carries the user name as it was stored.
// An unknown key gives an empty optional. Disabled accounts are returned too; the filter on the
// hash's mark is in find_token.
Result<std::optional<Account>> SqliteStore::find_account(const std::string& username_key) {
    auto connection = m_pool->acquire();
    auto select = connection->query(
        "SELECT id, username, password_hash FROM accounts WHERE username_key = ?1");
    if (!select) {
        return std::move(select).problem();
    }
    SqliteQuery& query = **select;
    query.bind(1, username_key);
    auto row = query.step();
    if (!row) {
        return std::move(row).problem();
    }
    if (!row.value()) {
        return std::optional<Account>();
    }
    return std::optional<Account>(Account{query.integer(0), query.text(1), query.text(2)});
}

// Gives the same result as find_account, but searched by id; an id whose account has been deleted
// gives an empty optional.
Result<std::optional<Account>> SqliteStore::account_by_id(AccountId account) {
    auto connection = m_pool->acquire();
    auto select =
        connection->query("SELECT id, username, password_hash FROM accounts WHERE id = ?1");
    if (!select) {
        return std::move(select).problem();
    }
    SqliteQuery& query = **select;
    query.bind(1, account);
    auto row = query.step();
    if (!row) {
        return std::move(row).problem();
    }
    if (!row.value()) {
        return std::optional<Account>();
    }
    return std::optional<Account>(Account{query.integer(0), query.text(1), query.text(2)});
}

// The new hash and the end of the other sign-ins are committed together, so the old sign-ins
// cannot survive a password change that succeeded. With sign-ins 4, 7 and 9 and `kept` at 7,
// sign-ins 4 and 9 are removed.
Result<void> SqliteStore::change_password(AccountId account, const std::string& password_hash,
                                          SignInId kept) {
    return write_transaction([&](SqliteConnection& connection) -> Result<void> {
        if (auto done =
                run_one(connection, "UPDATE accounts SET password_hash = ?2 WHERE id = ?1",
                        [&](SqliteQuery& query) { query.bind(1, account).bind(2, password_hash); });
            !done) {
            return done;
        }
        // If `kept` is not one of the account's sign-ins, nothing is spared and all of them end.
        if (auto done =
                run_one(connection, "DELETE FROM sign_ins WHERE account_id = ?1 AND id <> ?2",
                        [&](SqliteQuery& query) { query.bind(1, account).bind(2, kept); });
            !done) {
            return done;
        }
        // The sign-ins just removed may have been the last ones of machines without an id.
        return forget_unreachable(connection, account);
    });
}

// Everything else of the account goes with its row, by cascade.
Result<void> SqliteStore::delete_account(AccountId account) {
    // An id that matches no account deletes nothing and still reports success.
    return write_transaction([&](SqliteConnection& connection) -> Result<void> {
        return run_one(connection, "DELETE FROM accounts WHERE id = ?1",
                       [&](SqliteQuery& query) { query.bind(1, account); });
    });
}

// Finds or creates the machine's row first, because the sign-in row needs its id. Both are one
// transaction, so a sign-in that cannot be stored leaves no new machine behind.
Result<void> SqliteStore::save_token(const TokenGrant& grant) {
    return write_transaction([&](SqliteConnection& connection) -> Result<void> {
        // Without an id of its own the machine is new each time: NULLs never clash.
        auto upsert = connection.query(
            "INSERT INTO machines (account_id, machine, last_seen) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (account_id, machine) DO UPDATE SET last_seen = excluded.last_seen "
            "RETURNING id");
        if (!upsert) {
            return std::move(upsert).problem();
        }
        SqliteQuery& query = **upsert;
        query.bind(1, grant.account).bind(3, to_seconds(grant.seen_at));
        if (grant.machine) {
            query.bind(2, *grant.machine);
        } else {
            query.bind_null(2);
        }
        // The upsert yields one row in either case: a new machine gives its fresh id, and a known
        // one keeps its id and gets a new last_seen.
        auto row = query.step();
        if (!row) {
            return std::move(row).problem();
        }
        const MachineId machine = query.integer(0);
        // Steps the upsert to its end. The ok() test comes first because a failed step has no
        // value to read; the failure is then handled below the loop.
        while (row.ok() && row.value()) {
            row = query.step();
        }
        if (!row) {
            return std::move(row).problem();
        }
        // The upsert stays alive until the lambda returns, so it is reset here to be finished
        // before the next insert and the COMMIT.
        query.reset();
        return run_one(connection,
                       "INSERT INTO sign_ins (digest, account_id, machine_id, expires_at) "
                       "VALUES (?1, ?2, ?3, ?4)",
                       [&](SqliteQuery& insert) {
                           insert.bind(1, std::span<const unsigned char>(grant.digest))
                               .bind(2, grant.account)
                               .bind(3, machine)
                               .bind(4, to_seconds(grant.expires_at));
                       });
    });
}

// A disabled account's hash carries its mark (domain/disabled_account.h): its tokens are refused
// here, even one saved while the account was being disabled.
Result<std::optional<TokenGrant>> SqliteStore::find_token(const TokenDigest& digest) {
    auto connection = m_pool->acquire();
    // The inner joins require the sign-in, its machine and its account all to exist. Expiry is not
    // tested here: a token past its time is still returned until forget_expired removes it, with
    // expires_at for the caller to compare.
    auto select =
        connection->query("SELECT s.id, s.account_id, s.expires_at, s.machine_id, m.last_seen "
                          "FROM sign_ins AS s JOIN machines AS m ON m.id = s.machine_id "
                          "JOIN accounts AS a ON a.id = s.account_id "
                          "WHERE s.digest = ?1 AND substr(a.password_hash, 1, 1) <> '!'");
    if (!select) {
        return std::move(select).problem();
    }
    SqliteQuery& query = **select;
    query.bind(1, std::span<const unsigned char>(digest));
    auto row = query.step();
    if (!row) {
        return std::move(row).problem();
    }
    if (!row.value()) {
        return std::optional<TokenGrant>();
    }
    TokenGrant grant;
    grant.digest = digest;
    grant.sign_in = query.integer(0);
    grant.account = query.integer(1);
    grant.expires_at = from_seconds(query.integer(2));
    // This is the id of the machines row, the one touch_machine searches by; the time next to it
    // shows how old the stored last_seen is.
    grant.machine_key = query.integer(3);
    grant.machine_seen_at = from_seconds(query.integer(4));
    return std::optional<TokenGrant>(grant);
}

// Ends one sign-in by its id, then cleans up for its account in the same transaction. A sign-in
// that is already gone is no problem, so revoking twice succeeds.
Result<void> SqliteStore::revoke_token(const SignIn& sign_in) {
    return write_transaction([&](SqliteConnection& connection) -> Result<void> {
        if (auto done = run_one(connection, "DELETE FROM sign_ins WHERE id = ?1",
                                [&](SqliteQuery& query) { query.bind(1, sign_in.id); });
            !done) {
            return done;
        }
        return forget_unreachable(connection, sign_in.account);
    });
}

// A newer last_seen keeps the machine clear of the cut-off in forget_expired. The time is written
// as given, without comparing it to the stored one, and an unknown machine changes nothing.
Result<void> SqliteStore::touch_machine(MachineId machine, TimePoint seen_at) {
    return write_transaction([&](SqliteConnection& connection) -> Result<void> {
        return run_one(
            connection, "UPDATE machines SET last_seen = ?2 WHERE id = ?1",
            [&](SqliteQuery& query) { query.bind(1, machine).bind(2, to_seconds(seen_at)); });
    });
}

// All the deletes share one transaction, so a failure in a later one also brings back what the
// earlier ones removed.
Result<void> SqliteStore::forget_expired(TimePoint tokens_by, TimePoint machines_by) {
    return write_transaction([&](SqliteConnection& connection) -> Result<void> {
        return forget_everywhere(connection, to_seconds(tokens_by), to_seconds(machines_by));
    });
}

// The list transaction gets the store's own write mutex and WAL sync, the same ones write uses,
// rather than a pair of its own.
Result<std::unique_ptr<ListTransaction>> SqliteStore::open_list(const SignIn& sign_in,
                                                                ListAccess access) {
    return SqliteListTransaction::begin(*m_pool, m_write_mutex, m_wal_sync, sign_in, access);
}

} // namespace halvorin::account
