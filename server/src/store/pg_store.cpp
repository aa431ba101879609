/*
 * Keeps accounts, sign-ins and machines in PostgreSQL, turning each call into SQL and its rows
 * into values or a problem. Most calls lease a connection through run() for a single statement,
 * repeated when it clashes with another transaction. Changing a password and revoking a token go
 * through with_account_locked instead, because they clean up machines and deleted records that a
 * push of the same account may be working on. open prepares the schema before a store exists, so
 * the other methods can count on the tables. Work on the list itself is handed to
 * PgListTransaction.
 */
#include "store/pg_store.h"

#include "store/epoch_seconds.h"
#include "store/pg_list_transaction.h"
#include "store/pg_retry.h"
#include "store/pg_schema.h"

#include <chrono>

namespace halvorin::account {

namespace {

// One statement on its own, run again if it clashed with another transaction.
Result<PgRows> run(PgPool& pool, const char* sql, const PgParams& params) {
    // The connection stays leased during the pauses between rounds as well, so a clash keeps it
    // from other threads a little longer.
    auto connection = pool.acquire();
    return retrying(*connection, [&] { return connection->query(sql, params); });
}

} // namespace

Result<std::unique_ptr<PgStore>> PgStore::open(std::shared_ptr<PgPool> pool) {
    {
        // The lease refers to the pool, so this block ends it before the pool is moved into the
        // store.
        auto connection = pool->acquire();
        if (auto prepared = prepare_pg_database(*connection); !prepared) {
            return std::move(prepared).problem();
        }
    }
    return std::unique_ptr<PgStore>(new PgStore(std::move(pool)));
}

Result<AccountId> PgStore::create_account(const NewAccount& account) {
    // The lease is taken here and not in run(), because last_failure() has to be asked of the very
    // connection that ran the insert, before another thread gets it.
    auto connection = m_pool->acquire();
    auto rows = connection->query("INSERT INTO accounts (username, username_key, password_hash, "
                                  "created_at) VALUES ($1::text, $2::text, $3::text, $4::bigint) "
                                  "RETURNING id",
                                  PgParams()
                                      .text(account.username)
                                      .text(account.username_key)
                                      .text(account.password_hash)
                                      .integer(to_seconds(account.created_at)));
    if (!rows) {
        // The UNIQUE constraint on username_key decides, not a SELECT beforehand, so of two
        // sign-ups for one name at the same moment exactly one succeeds and the other gets the
        // Conflict.
        if (connection->last_failure() == PgFailure::Uniqueness) {
            return problem(ProblemKind::Conflict, "user name taken");
        }
        return std::move(rows).problem();
    }
    return rows->integer(0, 0);
}

Result<std::optional<Account>> PgStore::find_account(const std::string& username_key) {
    // The search goes by username_key, while the Account carries the name as it was stored in
    // username. No match is an empty optional, not a problem.
    auto rows = run(
        *m_pool, "SELECT id, username, password_hash FROM accounts WHERE username_key = $1::text",
        PgParams().text(username_key));
    if (!rows) {
        return std::move(rows).problem();
    }
    if (rows->size() == 0) {
        return std::optional<Account>();
    }
    return std::optional<Account>(Account{rows->integer(0, 0), rows->text(0, 1), rows->text(0, 2)});
}

Result<std::optional<Account>> PgStore::account_by_id(AccountId account) {
    auto rows =
        run(*m_pool, "SELECT id, username, password_hash FROM accounts WHERE id = $1::bigint",
            PgParams().integer(account));
    if (!rows) {
        return std::move(rows).problem();
    }
    if (rows->size() == 0) {
        return std::optional<Account>();
    }
    return std::optional<Account>(Account{rows->integer(0, 0), rows->text(0, 1), rows->text(0, 2)});
}

Result<void> PgStore::with_account_locked(AccountId account, const char* sql, PgParams params) {
    auto connection = m_pool->acquire();
    // A retry needs the whole transaction again, since the clash undid the lock along with the
    // rest. That is why the statements are built anew inside the lambda.
    auto done = retrying(*connection, [&]() -> Result<void> {
        std::vector<PgStatement> statements;
        // At this level each statement takes a fresh snapshot, so the one after the lock sees what
        // was committed while the lock was waited for. Under REPEATABLE READ it would still work
        // from the snapshot taken before the wait.
        statements.push_back(PgStatement{"BEGIN ISOLATION LEVEL READ COMMITTED", {}});
        // This strength makes two holders for one account take turns, yet lets other transactions
        // insert rows that refer to the account, whose foreign key checks take only a key share
        // lock.
        statements.push_back(
            PgStatement{"SELECT 1 FROM accounts WHERE id = $1::bigint FOR NO KEY UPDATE",
                        PgParams().integer(account)});
        // Copied, not moved, because a further round needs the parameters again.
        statements.push_back(PgStatement{sql, params});
        statements.push_back(PgStatement{"COMMIT", {}});
        auto rows = connection->batch(statements);
        if (!rows) {
            return std::move(rows).problem();
        }
        return Done{};
    });
    // retrying abandons the connection only between rounds, so the failure it finally returns is
    // dealt with here, before the lease passes the connection to another thread.
    if (!done) {
        connection->abandon();
    }
    return done;
}

// Machines without an id of their own live as long as a sign-in of theirs, and the deleted
// records that no machine knows any more go with the last machine that knew them. The
// statements of one WITH see one snapshot, so each excludes what the ones before it remove.
Result<void> PgStore::change_password(AccountId account, const std::string& password_hash,
                                      SignInId kept) {
    // With sign-ins 1, 2 and 3 and kept 2, gone holds 1 and 3. Of their machines, those without an
    // id go unless sign-in 2 uses them. Then a deleted record goes if no link of a remaining
    // machine points to it, which includes a record without links. If no machine went, the EXISTS
    // leaves the records alone. A kept that matches no sign-in ends them all.
    return with_account_locked(
        account,
        "WITH changed AS ("
        " UPDATE accounts SET password_hash = $2::text WHERE id = $1::bigint), "
        "gone AS ("
        " DELETE FROM sign_ins WHERE account_id = $1::bigint AND id <> $3::bigint"
        " RETURNING id, machine_id), "
        "gone_machines AS ("
        " DELETE FROM machines AS m WHERE m.account_id = $1::bigint AND m.machine IS NULL"
        " AND m.id IN (SELECT machine_id FROM gone) AND NOT EXISTS (SELECT 1 FROM sign_ins AS s"
        " WHERE s.machine_id = m.id AND s.id NOT IN (SELECT id FROM gone)) RETURNING m.id) "
        "DELETE FROM records AS r WHERE r.account_id = $1::bigint AND r.deleted"
        " AND EXISTS (SELECT 1 FROM gone_machines) AND NOT EXISTS (SELECT 1 FROM links AS l"
        " WHERE l.record_id = r.id AND l.machine_id NOT IN (SELECT id FROM gone_machines))",
        PgParams().integer(account).text(password_hash).integer(kept));
}

// Everything else of the account goes with its row, by cascade.
Result<void> PgStore::delete_account(AccountId account) {
    // An account that is already gone matches no row, and the call still succeeds.
    auto rows =
        run(*m_pool, "DELETE FROM accounts WHERE id = $1::bigint", PgParams().integer(account));
    if (!rows) {
        return std::move(rows).problem();
    }
    return Done{};
}

// Without an id of its own the machine is new each time: NULLs never clash.
Result<void> PgStore::save_token(const TokenGrant& grant) {
    // The order of the calls sets the numbers: digest $1, account $2, expiry $3, machine $4, last
    // seen $5. The null keeps the fourth place filled.
    PgParams params;
    params.bytes(std::span<const unsigned char>(grant.digest))
        .integer(grant.account)
        .integer(to_seconds(grant.expires_at));
    if (grant.machine) {
        params.text(*grant.machine);
    } else {
        params.null();
    }
    params.integer(to_seconds(grant.seen_at));
    // The sign-in needs the machine's row id whether that row is new or known. DO UPDATE returns
    // it in both cases; DO NOTHING would return no row for a known machine, and the INSERT below
    // would then save no sign-in.
    auto rows =
        run(*m_pool,
            "WITH machine AS ("
            " INSERT INTO machines (account_id, machine, last_seen)"
            " VALUES ($2::bigint, $4::text, $5::bigint)"
            " ON CONFLICT (account_id, machine) DO UPDATE SET last_seen = excluded.last_seen"
            " RETURNING id) "
            "INSERT INTO sign_ins (digest, account_id, machine_id, expires_at) "
            "SELECT $1::bytea, $2::bigint, id, $3::bigint FROM machine",
            params);
    if (!rows) {
        return std::move(rows).problem();
    }
    return Done{};
}

// The account's list version comes along, so a pull that its reply cache can answer needs
// no other statement.
// A disabled account's hash carries its mark (domain/disabled_account.h): its tokens are refused
// here, on every instance, even one saved while the account was being disabled.
Result<std::optional<TokenGrant>> PgStore::find_token(const TokenDigest& digest) {
    // An unknown digest and a disabled account give the same answer, an empty optional. The expiry
    // is not tested here: a token past its time is found until forget_expired removes it, and the
    // grant carries expires_at for the caller to compare.
    auto rows = run(*m_pool,
                    "SELECT s.id, s.account_id, s.expires_at, a.list_version, s.machine_id, "
                    "m.last_seen FROM sign_ins AS s JOIN accounts AS a ON a.id = s.account_id "
                    "JOIN machines AS m ON m.id = s.machine_id WHERE s.digest = $1::bytea "
                    "AND left(a.password_hash, 1) <> '!'",
                    PgParams().bytes(std::span<const unsigned char>(digest)));
    if (!rows) {
        return std::move(rows).problem();
    }
    if (rows->size() == 0) {
        return std::optional<TokenGrant>();
    }
    TokenGrant grant;
    grant.digest = digest;
    grant.sign_in = rows->integer(0, 0);
    grant.account = rows->integer(0, 1);
    grant.expires_at = from_seconds(rows->integer(0, 2));
    // The column is signed but counts up from 0, so the cast keeps its value.
    grant.list_version = static_cast<std::uint64_t>(rows->integer(0, 3));
    grant.machine_key = rows->integer(0, 4);
    grant.machine_seen_at = from_seconds(rows->integer(0, 5));
    return std::optional<TokenGrant>(grant);
}

Result<void> PgStore::revoke_token(const SignIn& sign_in) {
    // The same clean-up as after a password change, for a single sign-in. The snapshot still shows
    // the sign-in being deleted, so the search for others on its machine has to leave out $2 by
    // hand. If the sign-in is already gone, the later steps find nothing to do and the call
    // succeeds.
    return with_account_locked(
        sign_in.account,
        "WITH gone AS ("
        " DELETE FROM sign_ins WHERE id = $2::bigint RETURNING machine_id), "
        "gone_machines AS ("
        " DELETE FROM machines AS m WHERE m.account_id = $1::bigint AND m.machine IS NULL"
        " AND m.id IN (SELECT machine_id FROM gone) AND NOT EXISTS (SELECT 1 FROM sign_ins AS s"
        " WHERE s.machine_id = m.id AND s.id <> $2::bigint) RETURNING m.id) "
        "DELETE FROM records AS r WHERE r.account_id = $1::bigint AND r.deleted"
        " AND EXISTS (SELECT 1 FROM gone_machines) AND NOT EXISTS (SELECT 1 FROM links AS l"
        " WHERE l.record_id = r.id AND l.machine_id NOT IN (SELECT id FROM gone_machines))",
        PgParams().integer(sign_in.account).integer(sign_in.id));
}

Result<void> PgStore::touch_machine(MachineId machine, TimePoint seen_at) {
    // A machine forgotten in the meantime matches no row, which is no error. The new time replaces
    // the old one without comparing them.
    auto rows = run(*m_pool, "UPDATE machines SET last_seen = $2::bigint WHERE id = $1::bigint",
                    PgParams().integer(machine).integer(to_seconds(seen_at)));
    if (!rows) {
        return std::move(rows).problem();
    }
    return Done{};
}

// Only accounts whose rows it can lock at once are swept, in one statement: a push under way
// keeps its account's expired sign-ins and machines until the next sweep instead of waiting.
Result<void> PgStore::forget_expired(TimePoint tokens_by, TimePoint machines_by) {
    // Every later step is confined to the locked accounts or to machines deleted from them. The
    // limits differ at the edge: a sign-in expiring at exactly tokens_by goes, while a machine
    // last seen at exactly machines_by stays. A machine goes either because it was not seen for
    // too long, with or without an id, or because it has no id and its last sign-in has just gone.
    // Only accounts that lost a machine have their deleted records looked through.
    auto rows = run(*m_pool,
                    "WITH locked AS ("
                    " SELECT id FROM accounts WHERE id IN"
                    " (SELECT account_id FROM sign_ins WHERE expires_at <= $1::bigint"
                    " UNION SELECT account_id FROM machines WHERE last_seen < $2::bigint)"
                    " ORDER BY id FOR NO KEY UPDATE SKIP LOCKED), "
                    "gone AS ("
                    " DELETE FROM sign_ins WHERE expires_at <= $1::bigint"
                    " AND account_id IN (SELECT id FROM locked) RETURNING id, machine_id), "
                    "gone_machines AS ("
                    " DELETE FROM machines AS m WHERE m.account_id IN (SELECT id FROM locked)"
                    " AND (m.last_seen < $2::bigint OR (m.machine IS NULL"
                    " AND m.id IN (SELECT machine_id FROM gone) AND NOT EXISTS (SELECT 1"
                    " FROM sign_ins AS s WHERE s.machine_id = m.id"
                    " AND s.id NOT IN (SELECT id FROM gone))))"
                    " RETURNING m.id, m.account_id) "
                    "DELETE FROM records AS r WHERE r.deleted"
                    " AND r.account_id IN (SELECT account_id FROM gone_machines)"
                    " AND NOT EXISTS (SELECT 1 FROM links AS l WHERE l.record_id = r.id"
                    " AND l.machine_id NOT IN (SELECT id FROM gone_machines))",
                    PgParams().integer(to_seconds(tokens_by)).integer(to_seconds(machines_by)));
    if (!rows) {
        return std::move(rows).problem();
    }
    return Done{};
}

Result<std::unique_ptr<ListTransaction>> PgStore::open_list(const SignIn& sign_in,
                                                            ListAccess access) {
    // No connection is leased here; begin receives the pool, and its outcome is passed on
    // unchanged.
    return PgListTransaction::begin(*m_pool, sign_in, access);
}

} // namespace halvorin::account
