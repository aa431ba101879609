// The PostgreSQL store's part of the second step: authenticator secrets, recovery codes,
// tickets. Each use of a code is one statement, so that of two instances only one takes it.
#include "store/epoch_seconds.h"
#include "store/pg_retry.h"
#include "store/pg_store.h"

namespace halvorin::account {

namespace {

// The lease lasts through every round, because retrying asks this same connection why its last
// query failed. The statement runs outside a transaction block, so a failed round leaves nothing
// behind for the next one to trip over.
Result<PgRows> run_one_statement(PgPool& pool, const char* sql, const PgParams& params) {
    auto connection = pool.acquire();
    return retrying(*connection, [&] { return connection->query(sql, params); });
}

// The span points into the digest and copies nothing, so the digest has to outlive it.
template <typename Digest>
std::span<const unsigned char> digest_bytes(const Digest& digest) {
    return std::span<const unsigned char>(digest);
}

// Looks only at whether the statement ran: a DELETE that matched nothing is a success here.
Result<void> without_rows(Result<PgRows> rows) {
    if (!rows) {
        return std::move(rows).problem();
    }
    return Done{};
}

// Meant for statements that end in RETURNING 1, where a row means that something was changed. A
// database failure stays a problem and is never reported as false.
Result<bool> any_row(Result<PgRows> rows) {
    if (!rows) {
        return std::move(rows).problem();
    }
    return rows->size() > 0;
}

} // namespace

// An empty optional means that no setup was ever saved or that it was removed; a setup still
// waiting to be turned on comes back with its enabled flag false.
Result<std::optional<TotpState>> PgStore::find_totp(AccountId account) {
    auto rows = run_one_statement(
        *m_pool, "SELECT sealed_secret, enabled FROM totp WHERE account_id = $1::bigint",
        PgParams().integer(account));
    if (!rows) {
        return std::move(rows).problem();
    }
    if (rows->size() == 0) {
        return std::optional<TotpState>();
    }
    return std::optional<TotpState>(TotpState{rows->bytes(0, 0), rows->boolean(0, 1)});
}

Result<void> PgStore::save_totp_setup(AccountId account,
                                      const std::vector<unsigned char>& sealed_secret) {
    // A waiting setup is overwritten by a new one, but the WHERE keeps the update off a row that
    // is already enabled. RETURNING then yields no row, which becomes the Conflict below. The -1
    // lies under every step from 0 up, so the first code of a new secret is not taken for a used
    // one.
    auto saved = any_row(
        run_one_statement(*m_pool,
                          "INSERT INTO totp (account_id, sealed_secret, enabled, last_step) "
                          "VALUES ($1::bigint, $2::bytea, false, -1) ON CONFLICT (account_id) "
                          "DO UPDATE SET sealed_secret = excluded.sealed_secret, last_step = -1 "
                          "WHERE NOT totp.enabled RETURNING 1",
                          PgParams().integer(account).bytes(sealed_secret)));
    if (!saved) {
        return std::move(saved).problem();
    }
    if (!saved.value()) {
        return problem(ProblemKind::Conflict, "the second step is on");
    }
    return Done{};
}

// The old codes and the new ones differ (they are random), so one statement replaces them.
Result<void> PgStore::enable_totp(AccountId account, std::int64_t step,
                                  const std::vector<ContentDigest>& recovery_codes) {
    // All the digests travel as the one parameter $3, and unnest() turns them back into a row
    // each.
    PgArray codes(PgType::Bytea);
    for (const ContentDigest& code : recovery_codes) {
        codes.bytes(digest_bytes(code));
    }
    // Both the clearing and the insert draw on the row that the UPDATE returns, so if no setup is
    // waiting, the old codes stay and nothing is inserted. The returned rows are those of the new
    // codes, so the call needs at least one code to report success. Storing the step here uses it
    // up: use_totp_step will refuse the same step afterwards.
    auto enabled = any_row(
        run_one_statement(*m_pool,
                          "WITH enabled AS ("
                          " UPDATE totp SET enabled = true, last_step = $2::bigint"
                          " WHERE account_id = $1::bigint AND NOT enabled"
                          " RETURNING account_id), "
                          "cleared AS ("
                          " DELETE FROM recovery_codes"
                          " WHERE account_id IN (SELECT account_id FROM enabled)) "
                          "INSERT INTO recovery_codes (account_id, digest) "
                          "SELECT e.account_id, c FROM enabled AS e, unnest($3::bytea[]) AS c "
                          "RETURNING 1",
                          PgParams().integer(account).integer(step).array(codes)));
    if (!enabled) {
        return std::move(enabled).problem();
    }
    if (!enabled.value()) {
        return problem(ProblemKind::Conflict, "no second step waits to be turned on");
    }
    return Done{};
}

Result<void> PgStore::disable_totp(AccountId account) {
    // The DELETE inside WITH runs although nothing reads from it, and both deletions take effect
    // together or not at all. An account without a second step is no error.
    return without_rows(
        run_one_statement(*m_pool,
                          "WITH gone AS (DELETE FROM totp WHERE account_id = $1::bigint) "
                          "DELETE FROM recovery_codes WHERE account_id = $1::bigint",
                          PgParams().integer(account)));
}

Result<bool> PgStore::use_totp_step(AccountId account, std::int64_t step) {
    // The comparison and the update are one step, so a code cannot be replayed: with last_step at
    // 100, steps 99 and 100 return false, while 101 returns true and is stored. False also covers
    // an account whose second step is missing or not yet on.
    return any_row(
        run_one_statement(*m_pool,
                          "UPDATE totp SET last_step = $2::bigint WHERE account_id = $1::bigint "
                          "AND enabled AND last_step < $2::bigint RETURNING 1",
                          PgParams().integer(account).integer(step)));
}

Result<bool> PgStore::use_recovery_code(AccountId account, const ContentDigest& code) {
    // Deleting the row is itself the check: the first use finds the digest and removes it, and a
    // second use finds nothing and returns false.
    return any_row(run_one_statement(*m_pool,
                                     "DELETE FROM recovery_codes WHERE account_id = $1::bigint "
                                     "AND digest = $2::bytea RETURNING 1",
                                     PgParams().integer(account).bytes(digest_bytes(code))));
}

Result<void> PgStore::save_ticket(const SecondStepTicket& ticket, TimePoint now) {
    // The order of the calls sets the numbers in the SQL: digest $1, account $2, machine $3,
    // expiry $4, now $5. A missing machine must still add a null, or the two times would move up
    // one place.
    PgParams params;
    params.bytes(digest_bytes(ticket.digest)).integer(ticket.account);
    if (ticket.machine) {
        params.text(*ticket.machine);
    } else {
        params.null();
    }
    params.integer(to_seconds(ticket.expires_at)).integer(to_seconds(now));
    // Each new ticket also sweeps out the expired ones of every account. A ticket that expires at
    // exactly now counts as expired.
    return without_rows(run_one_statement(
        *m_pool,
        "WITH expired AS ("
        " DELETE FROM second_step_tickets WHERE expires_at <= $5::bigint) "
        "INSERT INTO second_step_tickets (digest, account_id, machine, expires_at) "
        "VALUES ($1::bytea, $2::bigint, $3::text, $4::bigint)",
        params));
}

Result<std::optional<SecondStepTicket>> PgStore::find_ticket(const TokenDigest& digest) {
    // The query does not test the expiry, so a ticket past its time is still found until a
    // save_ticket sweeps it; expires_at goes back to the caller for that decision.
    auto rows = run_one_statement(*m_pool,
                                  "SELECT account_id, machine, expires_at FROM second_step_tickets "
                                  "WHERE digest = $1::bytea",
                                  PgParams().bytes(digest_bytes(digest)));
    if (!rows) {
        return std::move(rows).problem();
    }
    if (rows->size() == 0) {
        return std::optional<SecondStepTicket>();
    }
    SecondStepTicket ticket;
    ticket.digest = digest;
    ticket.account = rows->integer(0, 0);
    // NULL leaves machine unset, as it was when save_ticket stored it.
    if (!rows->is_null(0, 1)) {
        ticket.machine = rows->text(0, 1);
    }
    ticket.expires_at = from_seconds(rows->integer(0, 2));
    return std::optional<SecondStepTicket>(std::move(ticket));
}

Result<void> PgStore::delete_ticket(const TokenDigest& digest) {
    // Succeeds whether or not the ticket was still there, so the result does not tell which of two
    // callers removed it.
    return without_rows(
        run_one_statement(*m_pool, "DELETE FROM second_step_tickets WHERE digest = $1::bytea",
                          PgParams().bytes(digest_bytes(digest))));
}

} // namespace halvorin::account
