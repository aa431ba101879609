// The SQLite store's part of the second step: authenticator secrets, recovery codes, tickets.
#include "store/epoch_seconds.h"
#include "store/sqlite_store.h"

namespace halvorin::account {

namespace {

// Both account code digests and ticket digests pass through here, hence the template. The span
// only views the digest's bytes, so the digest must stay alive while the view is in use.
template <typename Digest>
std::span<const unsigned char> blob_of_digest(const Digest& digest) {
    return std::span<const unsigned char>(digest);
}

} // namespace

// An account with no row yields an empty optional, which is not a problem. A setup that was saved
// but not yet turned on does come back, with the flag false, so callers must look at the flag and
// not just at whether a state exists.
Result<std::optional<TotpState>> SqliteStore::find_totp(AccountId account) {
    auto connection = m_pool->acquire();
    auto select =
        connection->query("SELECT sealed_secret, enabled FROM totp WHERE account_id = ?1");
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
        return std::optional<TotpState>();
    }
    return std::optional<TotpState>(TotpState{query.blob(0), query.integer(1) != 0});
}

// Saving again before the second step is on replaces the secret, so an abandoned setup can be
// restarted. The WHERE on the upsert leaves an enabled row untouched, which keeps a working secret
// from being overwritten. The starting last_step of -1 lies below step 0 and everything after it.
Result<void> SqliteStore::save_totp_setup(AccountId account,
                                          const std::vector<unsigned char>& sealed_secret) {
    return write_transaction([&](SqliteConnection& connection) -> Result<void> {
        auto upsert = connection.query(
            "INSERT INTO totp (account_id, sealed_secret, enabled, last_step) "
            "VALUES (?1, ?2, 0, -1) ON CONFLICT (account_id) DO UPDATE SET "
            "sealed_secret = excluded.sealed_secret, last_step = -1 WHERE NOT totp.enabled");
        if (!upsert) {
            return std::move(upsert).problem();
        }
        if (auto done = (*upsert)
                            ->bind(1, account)
                            .bind(2, std::span<const unsigned char>(sealed_secret))
                            .run();
            !done) {
            return done;
        }
        // An insert or an update counts as one change, so zero means the account's row exists and
        // is enabled. Returning the problem makes write_transaction roll back.
        if (connection.changes() == 0) {
            return problem(ProblemKind::Conflict, "the second step is on");
        }
        return Done{};
    });
}

// Turns on a waiting setup and replaces the recovery codes in one transaction, so a failure at any
// code also undoes the flag. The given step is stored as already used: after enabling with step
// 100, use_totp_step refuses 100 and accepts 101.
Result<void> SqliteStore::enable_totp(AccountId account, std::int64_t step,
                                      const std::vector<ContentDigest>& recovery_codes) {
    return write_transaction([&](SqliteConnection& connection) -> Result<void> {
        auto enable = connection.query("UPDATE totp SET enabled = 1, last_step = ?2 "
                                       "WHERE account_id = ?1 AND NOT enabled");
        if (!enable) {
            return std::move(enable).problem();
        }
        if (auto done = (*enable)->bind(1, account).bind(2, step).run(); !done) {
            return done;
        }
        // Zero changes covers two cases alike: no setup was saved, or the second step is already
        // on. Stopping here keeps the recovery codes of an enabled account as they are.
        if (connection.changes() == 0) {
            return problem(ProblemKind::Conflict, "no second step waits to be turned on");
        }
        // Codes still stored for the account go first, so after the commit only the ones passed in
        // can be used.
        auto clear = connection.query("DELETE FROM recovery_codes WHERE account_id = ?1");
        if (!clear) {
            return std::move(clear).problem();
        }
        if (auto done = (*clear)->bind(1, account).run(); !done) {
            return done;
        }
        auto insert =
            connection.query("INSERT INTO recovery_codes (account_id, digest) VALUES (?1, ?2)");
        if (!insert) {
            return std::move(insert).problem();
        }
        // One prepared insert serves the whole list. It is reset after each run because SQLite
        // refuses new bindings on a statement that was stepped and not reset. An empty list adds
        // nothing, and the second step is still turned on.
        for (const ContentDigest& code : recovery_codes) {
            if (auto done = (*insert)->bind(1, account).bind(2, blob_of_digest(code)).run();
                !done) {
                return done;
            }
            (*insert)->reset();
        }
        return Done{};
    });
}

// Removes the secret, enabled or still waiting, together with the recovery codes, so neither
// outlives the other. Changes are not counted: an account without a second step gets success too.
Result<void> SqliteStore::disable_totp(AccountId account) {
    return write_transaction([&](SqliteConnection& connection) -> Result<void> {
        auto totp = connection.query("DELETE FROM totp WHERE account_id = ?1");
        if (!totp) {
            return std::move(totp).problem();
        }
        if (auto done = (*totp)->bind(1, account).run(); !done) {
            return done;
        }
        auto codes = connection.query("DELETE FROM recovery_codes WHERE account_id = ?1");
        if (!codes) {
            return std::move(codes).problem();
        }
        return (*codes)->bind(1, account).run();
    });
}

// Check and update are a single statement, so the same step cannot be accepted twice. With
// last_step at 100, step 101 is stored and gives true; a repeat of 101, or a late 99, matches no
// row and gives false. A missing or not yet enabled second step gives false as well.
Result<bool> SqliteStore::use_totp_step(AccountId account, std::int64_t step) {
    bool used = false;
    auto done = write_transaction([&](SqliteConnection& connection) -> Result<void> {
        auto update = connection.query("UPDATE totp SET last_step = ?2 "
                                       "WHERE account_id = ?1 AND enabled AND last_step < ?2");
        if (!update) {
            return std::move(update).problem();
        }
        if (auto ran = (*update)->bind(1, account).bind(2, step).run(); !ran) {
            return ran;
        }
        // The transaction itself returns no value, so the answer leaves through the captured flag.
        // A refused step is not a problem: the transaction commits with nothing changed.
        used = connection.changes() == 1;
        return Done{};
    });
    // The flag is set before COMMIT runs, so it counts only once the transaction has succeeded.
    if (!done) {
        return std::move(done).problem();
    }
    return used;
}

// Deleting the code is also the test for it: the call that removes the row gets true, and a later
// call with the same digest finds nothing and gets false. No separate lookup is made that another
// request could slip in behind.
Result<bool> SqliteStore::use_recovery_code(AccountId account, const ContentDigest& code) {
    bool used = false;
    auto done = write_transaction([&](SqliteConnection& connection) -> Result<void> {
        auto remove =
            connection.query("DELETE FROM recovery_codes WHERE account_id = ?1 AND digest = ?2");
        if (!remove) {
            return std::move(remove).problem();
        }
        if (auto ran = (*remove)->bind(1, account).bind(2, blob_of_digest(code)).run(); !ran) {
            return ran;
        }
        used = connection.changes() == 1;
        return Done{};
    });
    if (!done) {
        return std::move(done).problem();
    }
    return used;
}

// Each save first sweeps out expired tickets of all accounts, which keeps the table from growing
// with unfinished sign-ins. The bound is inclusive: with now at 1000 seconds, a ticket expiring at
// 1000 goes and one expiring at 1001 stays.
Result<void> SqliteStore::save_ticket(const SecondStepTicket& ticket, TimePoint now) {
    return write_transaction([&](SqliteConnection& connection) -> Result<void> {
        auto expired = connection.query("DELETE FROM second_step_tickets WHERE expires_at <= ?1");
        if (!expired) {
            return std::move(expired).problem();
        }
        if (auto done = (*expired)->bind(1, to_seconds(now)).run(); !done) {
            return done;
        }
        auto insert = connection.query("INSERT INTO second_step_tickets "
                                       "(digest, account_id, machine, expires_at) "
                                       "VALUES (?1, ?2, ?3, ?4)");
        if (!insert) {
            return std::move(insert).problem();
        }
        SqliteQuery& query = **insert;
        query.bind(1, blob_of_digest(ticket.digest))
            .bind(2, ticket.account)
            .bind(4, to_seconds(ticket.expires_at));
        // A ticket without a machine is stored as NULL, which find_ticket turns back into an unset
        // field.
        if (ticket.machine) {
            query.bind(3, *ticket.machine);
        } else {
            query.bind_null(3);
        }
        return query.run();
    });
}

// The lookup goes by digest alone and does not compare expires_at, so a ticket past its time can
// still be returned until a save sweeps it out. The expiry comes back with it for the caller to
// compare.
Result<std::optional<SecondStepTicket>> SqliteStore::find_ticket(const TokenDigest& digest) {
    auto connection = m_pool->acquire();
    auto select = connection->query(
        "SELECT account_id, machine, expires_at FROM second_step_tickets WHERE digest = ?1");
    if (!select) {
        return std::move(select).problem();
    }
    SqliteQuery& query = **select;
    query.bind(1, blob_of_digest(digest));
    auto row = query.step();
    if (!row) {
        return std::move(row).problem();
    }
    if (!row.value()) {
        return std::optional<SecondStepTicket>();
    }
    SecondStepTicket ticket;
    ticket.digest = digest;
    ticket.account = query.integer(0);
    if (!query.is_null(1)) {
        ticket.machine = query.text(1);
    }
    ticket.expires_at = from_seconds(query.integer(2));
    return std::optional<SecondStepTicket>(std::move(ticket));
}

// A digest that matches no ticket still gives success, so deleting twice does no harm, but the
// result does not tell whether a ticket was there.
Result<void> SqliteStore::delete_ticket(const TokenDigest& digest) {
    return write_transaction([&](SqliteConnection& connection) -> Result<void> {
        auto remove = connection.query("DELETE FROM second_step_tickets WHERE digest = ?1");
        if (!remove) {
            return std::move(remove).problem();
        }
        return (*remove)->bind(1, blob_of_digest(digest)).run();
    });
}

} // namespace halvorin::account
