/*
 * Reads and changes one account's list, seen from the machine of one sign-in, inside a single
 * SQLite transaction. begin() takes the writer's turn if needed, leases a connection and opens the
 * transaction; the reads work in either kind, while apply, remember_push and mark_sent first check
 * through writable() that the turn is held. Records belong to the account, and links hold what
 * each machine calls a record and the bases it last pushed or was sent. Nothing lasts until
 * commit() succeeds: after an error the caller drops the object, and the destructor rolls back.
 */
#include "store/sqlite_list_transaction.h"

#include <algorithm>

namespace halvorin::account {

namespace {

void bind_password(SqliteQuery& query, int index,
                   const std::optional<std::vector<unsigned char>>& sealed) {
    if (sealed) {
        query.bind(index, std::span<const unsigned char>(*sealed));
    } else {
        query.bind_null(index);
    }
}

// Runs one prepared statement once per item, binding each with `bind`.
template <typename Items, typename Bind>
Result<void> run_for_each(SqliteConnection& connection, const char* sql, const Items& items,
                          Bind bind) {
    // With nothing to do, the statement is not even prepared.
    if (items.empty()) {
        return Done{};
    }
    auto statement = connection.query(sql);
    if (!statement) {
        return std::move(statement).problem();
    }
    SqliteQuery& query = **statement;
    for (const auto& item : items) {
        bind(query, item);
        if (auto done = query.run(); !done) {
            return done;
        }
        // SQLite refuses new bindings on a statement that has run until it is reset. After a
        // failure the query's destructor does this instead.
        query.reset();
    }
    return Done{};
}

// Copies no more than both sides hold: a 16-byte blob read into a 32-byte digest fills its first
// 16 bytes and leaves the others as they were, and a longer blob is cut off.
template <typename Digest>
void copy_digest(const std::vector<unsigned char>& bytes, Digest& digest) {
    std::copy_n(bytes.begin(), std::min(bytes.size(), digest.size()), digest.begin());
}

} // namespace

// A writer waits for its turn before the constructor leases a connection, so writers in the queue
// keep no connection from the readers. A reader skips the mutex and leaves the lock empty, which
// is how the other methods later know the two kinds apart.
Result<std::unique_ptr<ListTransaction>>
SqliteListTransaction::begin(SqlitePool& pool, FifoMutex& write_mutex, WalSync& wal_sync,
                             const SignIn& sign_in, ListAccess access) {
    std::unique_lock<FifoMutex> writing;
    if (access == ListAccess::Write) {
        writing = std::unique_lock(write_mutex);
    }
    std::unique_ptr<SqliteListTransaction> transaction(
        new SqliteListTransaction(pool, std::move(writing), wal_sync, sign_in));
    // A deferred BEGIN takes its snapshot at the first read and keeps it to the end.
    if (auto begun = transaction->m_connection->execute(
            access == ListAccess::Write ? "BEGIN IMMEDIATE" : "BEGIN");
        !begun) {
        return std::move(begun).problem();
    }
    // Set only after BEGIN has succeeded. If it fails, the destructor has nothing to roll back and
    // just gives back the connection and the turn.
    transaction->m_open = true;
    return std::unique_ptr<ListTransaction>(std::move(transaction));
}

// Members are initialised in the order the class declares them and destroyed in reverse. So the
// lock is in hand before the connection is leased, and the connection is back in the pool before
// the lock is released; keep that order when adding members.
SqliteListTransaction::SqliteListTransaction(SqlitePool& pool, std::unique_lock<FifoMutex> writing,
                                             WalSync& wal_sync, const SignIn& sign_in)
    : m_writing(std::move(writing)), m_wal_sync(wal_sync), m_connection(pool.acquire()),
      m_sign_in(sign_in) {}

// The rollback runs before the members are destroyed, so the connection returns to the pool
// without an open transaction and the next writer starts after it. A COMMIT that failed leaves
// m_open set and ends here too.
SqliteListTransaction::~SqliteListTransaction() {
    if (m_open) {
        (void)m_connection->execute("ROLLBACK");
    }
}

// Lists the account's records in id order, deleted ones included, with this machine's link beside
// each where there is one. Both statements yield the same columns in the same places, so one loop
// reads either. Without Passwords::Load the password column is NULL, and an absent sealed_password
// then does not mean that the record has none.
Result<std::vector<AccountRecord>> SqliteListTransaction::records(Passwords passwords) {
    auto select = m_connection->query(
        passwords == Passwords::Load
            ? "SELECT r.id, r.public_id, r.name, r.rustdesk_id, r.sealed_password, r.auto_connect, "
              "r.deleted, l.record_id IS NOT NULL, l.local_id, l.legacy_base, l.password_base, "
              "l.auto_connect_base, r.tags, l.tags_base "
              "FROM records AS r LEFT JOIN links AS l ON l.machine_id = ?2 AND l.record_id = r.id "
              "WHERE r.account_id = ?1 ORDER BY r.id"
            : "SELECT r.id, r.public_id, r.name, r.rustdesk_id, NULL, r.auto_connect, "
              "r.deleted, l.record_id IS NOT NULL, l.local_id, l.legacy_base, l.password_base, "
              "l.auto_connect_base, r.tags, l.tags_base "
              "FROM records AS r LEFT JOIN links AS l ON l.machine_id = ?2 AND l.record_id = r.id "
              "WHERE r.account_id = ?1 ORDER BY r.id");
    if (!select) {
        return std::move(select).problem();
    }
    SqliteQuery& query = **select;
    query.bind(1, m_sign_in.account).bind(2, m_sign_in.machine);
    std::vector<AccountRecord> records;
    while (true) {
        auto row = query.step();
        if (!row) {
            return std::move(row).problem();
        }
        if (!row.value()) {
            break;
        }
        AccountRecord record;
        record.key = query.integer(0);
        record.public_id = query.text(1);
        record.name = query.text(2);
        record.rustdesk_id = query.text(3);
        if (!query.is_null(4)) {
            record.sealed_password = query.blob(4);
        }
        record.auto_connect = query.integer(5) != 0;
        record.deleted = query.integer(6) != 0;
        record.tags = query.text(12);
        // Column 7 says whether a link row exists and column 8 is its local_id. No row leaves the
        // state at its default; a row with a NULL local_id is Sent, and one with a local_id such
        // as "a7" is Tied.
        if (query.integer(7) != 0) {
            record.link = query.is_null(8) ? LinkState::Sent : LinkState::Tied;
        }
        if (record.link == LinkState::Tied) {
            record.local_id = query.text(8);
        }
        if (record.link != LinkState::None) {
            // password_base decides which form the link has. If it is set, the three fields have
            // bases of their own; if not, an older link may have one digest for password and
            // auto_connect together, which goes to legacy_base. The two are never both filled in.
            if (!query.is_null(10)) {
                FieldBases base;
                copy_digest(query.blob(10), base.password);
                base.auto_connect = query.integer(11) != 0;
                base.tags = query.text(13);
                record.base = std::move(base);
            } else if (!query.is_null(9)) {
                ContentDigest legacy{};
                copy_digest(query.blob(9), legacy);
                record.legacy_base = legacy;
            }
        }
        records.push_back(std::move(record));
    }
    return records;
}

// Looks at the links of all the account's machines, not just this one, so a record can appear more
// than once: record 5, deleted and tied as "a" on one machine and "b" on another, gives (5, "a")
// and (5, "b"). Links that were only sent have no local id and are left out.
Result<std::vector<DeletedRecordId>> SqliteListTransaction::deleted_record_ids() {
    auto select = m_connection->query(
        "SELECT l.record_id, l.local_id FROM records AS r JOIN links AS l ON l.record_id = r.id "
        "WHERE r.account_id = ?1 AND r.deleted AND l.local_id IS NOT NULL");
    if (!select) {
        return std::move(select).problem();
    }
    SqliteQuery& query = **select;
    query.bind(1, m_sign_in.account);
    std::vector<DeletedRecordId> ids;
    while (true) {
        auto row = query.step();
        if (!row) {
            return std::move(row).problem();
        }
        if (!row.value()) {
            break;
        }
        ids.push_back(DeletedRecordId{query.integer(0), query.text(1)});
    }
    return ids;
}

Result<std::optional<PushMemo>> SqliteListTransaction::last_push() {
    auto select =
        m_connection->query("SELECT last_push, last_push_count FROM machines WHERE id = ?1");
    if (!select) {
        return std::move(select).problem();
    }
    SqliteQuery& query = **select;
    query.bind(1, m_sign_in.machine);
    auto row = query.step();
    if (!row) {
        return std::move(row).problem();
    }
    // A machine without a row and one with no remembered push give the same answer: no memo.
    if (!row.value() || query.is_null(0)) {
        return std::optional<PushMemo>();
    }
    PushMemo memo;
    copy_digest(query.blob(0), memo.body);
    memo.count = static_cast<std::size_t>(query.integer(1));
    return std::optional<PushMemo>(memo);
}

Result<void> SqliteListTransaction::remember_push(const PushMemo& memo) {
    if (auto checked = writable(); !checked) {
        return checked;
    }
    // The memo replaces the machine's previous one, so last_push() knows just the latest. A
    // machine without a row matches nothing, and that still counts as success.
    auto update = m_connection->query(
        "UPDATE machines SET last_push = ?2, last_push_count = ?3 WHERE id = ?1");
    if (!update) {
        return std::move(update).problem();
    }
    return (*update)
        ->bind(1, m_sign_in.machine)
        .bind(2, std::span<const unsigned char>(memo.body))
        .bind(3, static_cast<std::int64_t>(memo.count))
        .run();
}

// begin() locks the mutex for write access alone, so owning it identifies a write transaction.
// commit() unlocks it, so changes after a commit are refused as well.
Result<void> SqliteListTransaction::writable() const {
    if (!m_writing.owns_lock()) {
        return problem(ProblemKind::Internal, "database: a change in a read transaction");
    }
    return Done{};
}

Result<void> SqliteListTransaction::apply(const ListChanges& changes) {
    if (auto checked = writable(); !checked) {
        return checked;
    }
    // Unlinking comes first because a machine can use a local id for one record at a time. To move
    // "a" from record 3 to record 8, the link to 3 has to go before add() or tie() writes the one
    // to 8, or the unique index on links rejects it.
    if (auto done = unlink(changes.unlinked); !done) {
        return done;
    }
    if (auto done = mark_deleted(changes.deleted); !done) {
        return done;
    }
    if (auto done = update(changes.updated); !done) {
        return done;
    }
    if (auto done = add(changes.added); !done) {
        return done;
    }
    for (const RecordTie& tie_of : changes.tied) {
        if (auto done = tie(tie_of.key, tie_of.local_id, tie_of.base); !done) {
            return done;
        }
    }
    // Of the steps above, only unlink removes links and only mark_deleted makes tombstones.
    // Without either, no deleted record can have newly lost its last link, so the sweep is
    // skipped.
    if (changes.unlinked.empty() && changes.deleted.empty()) {
        return Done{};
    }
    // This goes before the cap, so that tombstones no machine links to do not use up places in it.
    if (auto done = forget_unreachable_deleted(); !done) {
        return done;
    }
    // A max_deleted of 0 means no cap.
    if (changes.deleted.empty() || changes.max_deleted == 0) {
        return Done{};
    }
    // Tombstones past the cap go, the earliest records first; a machine that still links to
    // one can bring its PC back, the price of a bounded read.
    auto past_cap = m_connection->query(
        "DELETE FROM records WHERE id IN (SELECT id FROM records WHERE account_id = ?1 AND "
        "deleted ORDER BY id DESC LIMIT -1 OFFSET ?2)");
    if (!past_cap) {
        return std::move(past_cap).problem();
    }
    // With deleted records 4, 7 and 9 and a cap of 2, the order is 9, 7, 4; the offset passes over
    // 9 and 7, and 4 is deleted. LIMIT -1 means no limit and is there because SQLite takes OFFSET
    // only after a LIMIT.
    return (*past_cap)
        ->bind(1, m_sign_in.account)
        .bind(2, static_cast<std::int64_t>(changes.max_deleted))
        .run();
}

// Removes only this machine's links; the records and the links of other machines stay. A key
// without a link is no error.
Result<void> SqliteListTransaction::unlink(const std::vector<RecordKey>& keys) {
    return run_for_each(*m_connection, "DELETE FROM links WHERE machine_id = ?1 AND record_id = ?2",
                        keys, [this](SqliteQuery& query, RecordKey key) {
                            query.bind(1, m_sign_in.machine).bind(2, key);
                        });
}

// The password of a deleted PC is of no further use; only what identifies the PC stays.
Result<void> SqliteListTransaction::mark_deleted(const std::vector<RecordKey>& keys) {
    // The row and its links stay as a tombstone, which records() and deleted_record_ids() still
    // report. Rows are matched by id alone, so the keys must be those of this account's records.
    return run_for_each(*m_connection,
                        "UPDATE records SET deleted = 1, sealed_password = NULL WHERE id = ?1",
                        keys, [](SqliteQuery& query, RecordKey key) { query.bind(1, key); });
}

// Works in two passes over the same items: first the shared records, then the bases in this
// machine's links. Other machines' links keep their bases. A record this machine has no link to
// gets its new values but no base, since the second pass updates and does not insert.
Result<void> SqliteListTransaction::update(const std::vector<RecordUpdate>& updates) {
    if (auto done = run_for_each(
            *m_connection,
            "UPDATE records SET sealed_password = CASE WHEN ?2 THEN ?3 ELSE sealed_password END, "
            "auto_connect = CASE WHEN ?4 THEN ?5 ELSE auto_connect END, "
            "tags = CASE WHEN ?6 THEN ?7 ELSE tags END WHERE id = ?1",
            updates,
            [](SqliteQuery& query, const RecordUpdate& update) {
                // Parameters 2, 4 and 6 are flags that choose between the new value and the stored
                // one. With sets_password false the old password stays whatever parameter 3 holds;
                // with it true and no sealed_password, the stored one is cleared to NULL.
                query.bind(1, update.key)
                    .bind(2, std::int64_t{update.sets_password ? 1 : 0})
                    .bind(4, std::int64_t{update.sets_auto_connect ? 1 : 0})
                    .bind(5, std::int64_t{update.auto_connect ? 1 : 0})
                    .bind(6, std::int64_t{update.sets_tags ? 1 : 0})
                    .bind(7, update.tags);
                bind_password(query, 3, update.sealed_password);
            });
        !done) {
        return done;
    }
    // Only the bases change, so no index of links is touched.
    return run_for_each(*m_connection,
                        "UPDATE links SET legacy_base = NULL, password_base = ?3, "
                        "auto_connect_base = ?4, tags_base = ?5 "
                        "WHERE machine_id = ?1 AND record_id = ?2",
                        updates, [this](SqliteQuery& query, const RecordUpdate& update) {
                            // All three bases are written even for fields the first pass left
                            // alone, so update.base must be complete. Clearing legacy_base ends
                            // the use of the older single digest for this link.
                            query.bind(1, m_sign_in.machine)
                                .bind(2, update.key)
                                .bind(3, std::span<const unsigned char>(update.base.password))
                                .bind(4, std::int64_t{update.base.auto_connect ? 1 : 0})
                                .bind(5, update.base.tags);
                        });
}

Result<void> SqliteListTransaction::add(const std::vector<NewRecord>& records) {
    if (records.empty()) {
        return Done{};
    }
    auto insert = m_connection->query(
        "INSERT INTO records (account_id, public_id, name, rustdesk_id, sealed_password, "
        "auto_connect, tags) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) RETURNING id");
    if (!insert) {
        return std::move(insert).problem();
    }
    SqliteQuery& query = **insert;
    for (const NewRecord& record : records) {
        query.bind(1, m_sign_in.account)
            .bind(2, record.public_id)
            .bind(3, record.name)
            .bind(4, record.rustdesk_id)
            .bind(6, std::int64_t{record.auto_connect ? 1 : 0})
            .bind(7, record.tags);
        bind_password(query, 5, record.sealed_password);
        auto row = query.step();
        if (!row) {
            return std::move(row).problem();
        }
        // The id is read while its row is current; the steps that follow move past it.
        const RecordKey key = query.integer(0);
        // RETURNING yields the row before the insert is complete.
        while (row.ok() && row.value()) {
            row = query.step();
        }
        if (!row) {
            return std::move(row).problem();
        }
        // The insert is finished and reset before the link is written, and is then ready for the
        // next record's values.
        query.reset();
        if (auto tied = tie(key, record.local_id, record.base); !tied) {
            return tied;
        }
    }
    return Done{};
}

// Creates this machine's link to the record or overwrites it, so a link that was only sent becomes
// a tied one. The conflict clause covers just the pair of machine and record: a local_id that the
// machine already uses for another record still fails.
Result<void> SqliteListTransaction::tie(RecordKey key, const std::string& local_id,
                                        const FieldBases& base) {
    auto upsert = m_connection->query(
        "INSERT INTO links (machine_id, record_id, local_id, password_base, auto_connect_base, "
        "tags_base) VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (machine_id, record_id) DO UPDATE "
        "SET local_id = excluded.local_id, legacy_base = NULL, "
        "password_base = excluded.password_base, auto_connect_base = excluded.auto_connect_base, "
        "tags_base = excluded.tags_base");
    if (!upsert) {
        return std::move(upsert).problem();
    }
    return (*upsert)
        ->bind(1, m_sign_in.machine)
        .bind(2, key)
        .bind(3, local_id)
        .bind(4, std::span<const unsigned char>(base.password))
        .bind(5, std::int64_t{base.auto_connect ? 1 : 0})
        .bind(6, base.tags)
        .run();
}

// A deleted record that no machine knows any more can never be pushed again: it goes.
Result<void> SqliteListTransaction::forget_unreachable_deleted() {
    // Links of any machine count here, also those that were only sent, so one machine's unlink
    // does not remove a tombstone another machine still has to learn of.
    auto remove =
        m_connection->query("DELETE FROM records WHERE account_id = ?1 AND deleted AND "
                            "NOT EXISTS (SELECT 1 FROM links WHERE links.record_id = records.id)");
    if (!remove) {
        return std::move(remove).problem();
    }
    return (*remove)->bind(1, m_sign_in.account).run();
}

// Leaves local_id NULL, which records() reads back as Sent. A record this machine already has a
// link to is skipped, so sending it again neither unties it nor replaces the bases of its last
// push.
Result<void> SqliteListTransaction::mark_sent(const std::vector<SentRecord>& sent) {
    if (auto checked = writable(); !checked) {
        return checked;
    }
    return run_for_each(*m_connection,
                        "INSERT INTO links (machine_id, record_id, password_base, "
                        "auto_connect_base, tags_base) VALUES (?1, ?2, ?3, ?4, ?5) "
                        "ON CONFLICT DO NOTHING",
                        sent, [this](SqliteQuery& query, const SentRecord& record) {
                            query.bind(1, m_sign_in.machine)
                                .bind(2, record.key)
                                .bind(3, std::span<const unsigned char>(record.base.password))
                                .bind(4, std::int64_t{record.base.auto_connect ? 1 : 0})
                                .bind(5, record.base.tags);
                        });
}

Result<void> SqliteListTransaction::commit() {
    if (auto committed = m_connection->execute("COMMIT"); !committed) {
        return committed;
    }
    // From here on the destructor must not roll back. If the wait below fails, the error concerns
    // the disk alone: the changes are committed and visible to other connections.
    m_open = false;
    // A read transaction changed nothing, so there is nothing to wait for.
    if (!m_writing.owns_lock()) {
        return Done{};
    }
    // The ticket is taken while the turn is still held, so no other writer can commit in between.
    // The turn is given up before the wait, which lets the next writer go on while this one waits
    // for the disk; the connection stays leased until the object is destroyed.
    const std::uint64_t ticket = m_wal_sync.committed();
    m_writing.unlock();
    return m_wal_sync.wait_durable(ticket);
}

} // namespace halvorin::account
