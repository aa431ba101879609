/*
 * Keeps accounts and sign-ins in SQLite and opens list transactions on the same database. Reads
 * lease a connection and run without the writer turn. Changes go through write(), which runs them
 * one at a time, then releases the turn and waits until the log is on disk before it answers. List
 * transactions share the same pool, writer mutex and log sync, so both kinds of writer queue in
 * one line.
 */
#include "store/sqlite_store.h"

#include "store/epoch_seconds.h"
#include "store/sqlite_list_transaction.h"
#include "system/private_folder.h"

#include <chrono>

namespace halvorin::account {

namespace {

// Their links go with them; so do the deleted records that no sign-in knows any more.
Result<void> forget_sign_ins(SqliteConnection& connection, std::int64_t expired_by) {
    // The bound is inclusive: with expired_by 100, a sign-in that expires at 100 goes and one that
    // expires at 101 stays. The links go through ON DELETE CASCADE, which works because each
    // connection turns foreign_keys on.
    auto expired = connection.query("DELETE FROM sign_ins WHERE expires_at <= ?1");
    if (!expired) {
        return std::move(expired).problem();
    }
    if (auto done = (*expired)->bind(1, expired_by).run(); !done) {
        return done;
    }
    // Must follow the first DELETE, since it is the loss of those links that leaves records
    // unreachable. It covers all accounts, as expired sign-ins may belong to any of them.
    auto unreachable =
        connection.query("DELETE FROM records WHERE deleted AND "
                         "NOT EXISTS (SELECT 1 FROM links WHERE links.record_id = records.id)");
    if (!unreachable) {
        return std::move(unreachable).problem();
    }
    return (*unreachable)->run();
}

} // namespace

Result<std::unique_ptr<SqliteStore>> SqliteStore::open(const std::filesystem::path& path,
                                                       std::size_t connections) {
    // SQLite can create a missing database file but not a missing folder, so the folder must exist
    // before the pool opens the path.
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
    return std::unique_ptr<SqliteStore>(new SqliteStore(std::move(pool).value(), path));
}

// Runs work in the writer turn and returns its outcome once the commit is durable. Work must lease
// its own connection and have committed when it returns; the lease ends with it, so no connection
// is held during the wait for the disk.
template <typename Work>
auto SqliteStore::write(Work work) -> decltype(work()) {
    std::unique_lock turn(m_write_mutex);
    auto outcome = work();
    // A failed change has nothing to sync; the turn is released on return.
    if (!outcome) {
        return outcome;
    }
    const std::uint64_t ticket = m_wal_sync.committed();
    turn.unlock();
    // A failed sync replaces the successful outcome, although the change is already committed and
    // visible to readers.
    if (auto durable = m_wal_sync.wait_durable(ticket); !durable) {
        return std::move(durable).problem();
    }
    return outcome;
}

Result<AccountId> SqliteStore::create_account(const NewAccount& account) {
    return write([&]() -> Result<AccountId> { return insert_account(account); });
}

// Must run inside write(). There is no BEGIN, so SQLite commits the insert by itself when the
// statement finishes.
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
        // Asked before anything else runs on this connection, because it is about the last
        // failure. A taken username_key becomes a Conflict that the caller can tell from a broken
        // database.
        if (connection->last_failure_was_uniqueness()) {
            return problem(ProblemKind::Conflict, "user name taken");
        }
        return std::move(row).problem();
    }
    const AccountId id = query.integer(0);
    // RETURNING yields the row before the insert is complete; finish it before answering.
    while (true) {
        // The implicit commit happens as the statement finishes, so it can still fail here, and
        // then the id must not be returned.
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

// Compares the key exactly as given, so the caller must pass it in the form in which it was
// stored. An unknown key gives an empty result, not a problem.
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

Result<void> SqliteStore::save_token(const TokenGrant& grant) {
    return write([&]() -> Result<void> { return insert_token(grant); });
}

// Fails if the digest is already stored or the account does not exist, through the UNIQUE and
// foreign key constraints.
Result<void> SqliteStore::insert_token(const TokenGrant& grant) {
    auto connection = m_pool->acquire();
    auto insert = connection->query(
        "INSERT INTO sign_ins (digest, account_id, expires_at) VALUES (?1, ?2, ?3)");
    if (!insert) {
        return std::move(insert).problem();
    }
    return (*insert)
        ->bind(1, std::span<const unsigned char>(grant.digest))
        .bind(2, grant.account)
        .bind(3, to_seconds(grant.expires_at))
        .run();
}

// Does not look at the expiry: the grant carries expires_at for the caller to compare. An unknown
// digest gives an empty result.
Result<std::optional<TokenGrant>> SqliteStore::find_token(const TokenDigest& digest) {
    auto connection = m_pool->acquire();
    auto select =
        connection->query("SELECT id, account_id, expires_at FROM sign_ins WHERE digest = ?1");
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
    // The sign-in's id is column 0 of the query but the last field of the grant.
    return std::optional<TokenGrant>(
        TokenGrant{digest, query.integer(1), from_seconds(query.integer(2)), query.integer(0)});
}

Result<void> SqliteStore::forget_tokens_expired_by(TimePoint moment) {
    return write([&]() -> Result<void> { return forget_tokens(moment); });
}

// Both deletes run in one transaction, so no reader sees the sign-ins gone while their unreachable
// records remain.
Result<void> SqliteStore::forget_tokens(TimePoint moment) {
    auto connection = m_pool->acquire();
    // If BEGIN fails there is no transaction to roll back, hence the early return.
    if (auto begun = connection->execute("BEGIN IMMEDIATE"); !begun) {
        return begun;
    }
    auto forgotten = forget_sign_ins(*connection, to_seconds(moment));
    if (forgotten) {
        forgotten = connection->execute("COMMIT");
    }
    // Covers a failed delete as well as a failed COMMIT, so that the connection does not return to
    // the pool with a transaction open.
    if (!forgotten) {
        (void)connection->execute("ROLLBACK");
    }
    return forgotten;
}

// Does not use write(), because the turn must last over several calls; the transaction takes the
// mutex itself and keeps it until it ends. It refers to members of this store, so the store must
// outlive it.
Result<std::unique_ptr<ListTransaction>> SqliteStore::open_list(const SignIn& sign_in,
                                                                ListAccess access) {
    return SqliteListTransaction::begin(*m_pool, m_write_mutex, m_wal_sync, sign_in, access);
}

} // namespace halvorin::account
