/*
 * Keeps accounts and sign-ins in PostgreSQL, with one SQL statement for each operation on them.
 * Most go through run(), which leases a connection for that statement and repeats it on
 * contention; creating an account leases its own, because it has to ask the connection why the
 * insert failed. open() prepares the tables before a store exists, so the other methods can rely
 * on them. Work on an account's list is handed to PgListTransaction together with the pool.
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
    // The lease covers every round, so retrying() asks the same connection that ran the statement
    // for its last failure.
    auto connection = pool.acquire();
    return retrying(*connection, [&] { return connection->query(sql, params); });
}

} // namespace

Result<std::unique_ptr<PgStore>> PgStore::open(std::shared_ptr<PgPool> pool) {
    {
        // The inner scope gives the connection back before the pool moves into the store.
        auto connection = pool->acquire();
        if (auto prepared = prepare_pg_database(*connection); !prepared) {
            return std::move(prepared).problem();
        }
    }
    return std::unique_ptr<PgStore>(new PgStore(std::move(pool)));
}

// There is no lookup beforehand: the unique username_key decides. If two instances insert the same
// key at once, one gets the new id and the other a Conflict.
Result<AccountId> PgStore::create_account(const NewAccount& account) {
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
        // Asked while the lease is still held, since another user of the connection could change
        // its last failure.
        if (connection->last_failure() == PgFailure::Uniqueness) {
            return problem(ProblemKind::Conflict, "user name taken");
        }
        return std::move(rows).problem();
    }
    return rows->integer(0, 0);
}

Result<std::optional<Account>> PgStore::find_account(const std::string& username_key) {
    auto rows = run(
        *m_pool, "SELECT id, username, password_hash FROM accounts WHERE username_key = $1::text",
        PgParams().text(username_key));
    if (!rows) {
        return std::move(rows).problem();
    }
    if (rows->size() == 0) {
        // An unknown name is a success with an empty optional; a problem means that the query
        // itself failed.
        return std::optional<Account>();
    }
    return std::optional<Account>(Account{rows->integer(0, 0), rows->text(0, 1), rows->text(0, 2)});
}

// The database numbers the sign-in, and that number is not passed back: grant.sign_in is ignored
// here and find_token() reads the real one. A digest that is already stored breaks its unique
// constraint and comes back as a problem.
Result<void> PgStore::save_token(const TokenGrant& grant) {
    auto rows = run(*m_pool,
                    "INSERT INTO sign_ins (digest, account_id, expires_at) "
                    "VALUES ($1::bytea, $2::bigint, $3::bigint)",
                    PgParams()
                        .bytes(std::span<const unsigned char>(grant.digest))
                        .integer(grant.account)
                        .integer(to_seconds(grant.expires_at)));
    if (!rows) {
        return std::move(rows).problem();
    }
    return Done{};
}

// The account's list version comes along, so a pull that its reply cache can answer needs
// no other statement.
Result<std::optional<TokenGrant>> PgStore::find_token(const TokenDigest& digest) {
    auto rows = run(*m_pool,
                    "SELECT s.id, s.account_id, s.expires_at, a.list_version "
                    "FROM sign_ins AS s JOIN accounts AS a ON a.id = s.account_id "
                    "WHERE s.digest = $1::bytea",
                    PgParams().bytes(std::span<const unsigned char>(digest)));
    if (!rows) {
        return std::move(rows).problem();
    }
    if (rows->size() == 0) {
        return std::optional<TokenGrant>();
    }
    // The fields follow TokenGrant's order, not the query's, so the sign-in id in column 0 comes
    // fourth. Expiry is not tested here: a sign-in past its time is still found until a sweep
    // removes it, and expires_at tells the caller.
    return std::optional<TokenGrant>(
        TokenGrant{digest, rows->integer(0, 1), from_seconds(rows->integer(0, 2)),
                   rows->integer(0, 0), static_cast<std::uint64_t>(rows->integer(0, 3))});
}

// Their links go with them (by cascade), and so do the deleted records that no other sign-in
// knows. Only accounts whose rows it can lock at once are swept, in one statement: a push under
// way keeps its account's expired sign-ins until the next sweep instead of waiting for it.
Result<void> PgStore::forget_tokens_expired_by(TimePoint moment) {
    // All parts of the statement see the same snapshot, so the last DELETE still sees the links of
    // the sign-ins in gone and has to leave them out itself. Take a deleted record linked to
    // sign-ins 7 and 9: if only 7 is in gone, the link of 9 keeps the record; if both are, it
    // goes. A sign-in that expires exactly at the given moment counts as expired.
    auto rows = run(*m_pool,
                    "WITH locked AS ("
                    " SELECT id FROM accounts WHERE id IN"
                    " (SELECT account_id FROM sign_ins WHERE expires_at <= $1::bigint)"
                    " ORDER BY id FOR NO KEY UPDATE SKIP LOCKED), "
                    "gone AS ("
                    " DELETE FROM sign_ins WHERE expires_at <= $1::bigint"
                    " AND account_id IN (SELECT id FROM locked) RETURNING id, account_id) "
                    "DELETE FROM records AS r WHERE r.deleted"
                    " AND r.account_id IN (SELECT account_id FROM gone)"
                    " AND NOT EXISTS (SELECT 1 FROM links AS l WHERE l.record_id = r.id"
                    " AND l.sign_in_id NOT IN (SELECT id FROM gone))",
                    PgParams().integer(to_seconds(moment)));
    if (!rows) {
        return std::move(rows).problem();
    }
    return Done{};
}

Result<std::unique_ptr<ListTransaction>> PgStore::open_list(const SignIn& sign_in,
                                                            ListAccess access) {
    return PgListTransaction::begin(*m_pool, sign_in, access);
}

} // namespace halvorin::account
