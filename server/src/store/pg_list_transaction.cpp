/*
 * Reads and changes one account's list in PostgreSQL inside a single transaction, with SQL
 * statements gathered in m_pending. For writing, begin() sends BEGIN and the row lock at once; for
 * reading, BEGIN waits in the batch for the first read. A read sends whatever is queued with its
 * own statement last, so it sees changes queued before it. The change methods report success as
 * soon as they have queued their statements, so an error from the server shows up at the next read
 * or at commit(). A transaction destroyed while still open is rolled back.
 */
#include "store/pg_list_transaction.h"

#include "core/texts.h"
#include "store/pg_retry.h"

#include <algorithm>

namespace halvorin::account {

namespace {

// commit() compares the first waiting statement's pointer with this one to learn whether BEGIN was
// sent, so start() must queue this very constant and not an equal literal.
constexpr const char* begin_read = "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY";
// REPEATABLE READ would not do here: its snapshot would date from before the wait for the lock,
// and since apply() updates the accounts row, the lock would fail with a serialization error once
// an earlier writer commits.
constexpr const char* begin_write = "BEGIN ISOLATION LEVEL READ COMMITTED";
// NO KEY UPDATE: sign-ins of the account can still be saved meanwhile, since their foreign
// key only needs the row to stay.
constexpr const char* lock_account =
    "SELECT 1 FROM accounts WHERE id = $1::bigint FOR NO KEY UPDATE";

// Copies as many bytes as both sides have: a 4-byte value into an 8-byte digest leaves the last
// four bytes as the caller set them, and a longer value is cut off at the digest's end.
template <typename Digest>
void copy_digest(const std::vector<unsigned char>& bytes, Digest& digest) {
    std::copy_n(bytes.begin(), std::min(bytes.size(), digest.size()), digest.begin());
}

// The span points into the digest without copying it, so it must not outlive its argument.
std::span<const unsigned char> as_bytes(const ContentDigest& digest) {
    return std::span<const unsigned char>(digest);
}

// A missing password still takes its place as NULL, because unnest pairs the arrays by position.
// For three rows with no password in the second, the array is {a, NULL, c}; leaving the gap out
// would give {a, c} and put c on the second row.
void add_password(PgArray& array, const std::optional<std::vector<unsigned char>>& sealed) {
    if (sealed) {
        array.bytes(*sealed);
    } else {
        array.null();
    }
}

PgArray keys_of(const std::vector<RecordKey>& keys) {
    PgArray array(PgType::BigInt);
    for (const RecordKey key : keys) {
        array.integer(key);
    }
    return array;
}

} // namespace

Result<std::unique_ptr<ListTransaction>>
PgListTransaction::begin(PgPool& pool, const SignIn& sign_in, ListAccess access) {
    // std::make_unique cannot reach the private constructor, so new is called here. The
    // constructor already takes a connection from the pool; if start() fails, destroying the
    // object gives up that lease.
    std::unique_ptr<PgListTransaction> transaction(new PgListTransaction(pool, sign_in, access));
    if (auto started = transaction->start(); !started) {
        return std::move(started).problem();
    }
    return std::unique_ptr<ListTransaction>(std::move(transaction));
}

Result<void> PgListTransaction::start() {
    if (m_access == ListAccess::Read) {
        // Sent with the first read, in the same round trip.
        m_pending.push_back(PgStatement{begin_read, {}});
        // Set although nothing has reached the server yet: a first read may fail after BEGIN went
        // through, and the destructor must then roll back.
        m_open = true;
        return Done{};
    }
    // The lambda builds its statements afresh, so each run starts again with BEGIN. Repeating is
    // possible at this point because nothing of the list has been read yet and no change depends
    // on an earlier run.
    auto locked = retrying(*m_connection, [this]() -> Result<void> {
        std::vector<PgStatement> statements;
        statements.push_back(PgStatement{begin_write, {}});
        statements.push_back(PgStatement{lock_account, PgParams().integer(m_sign_in.account)});
        auto rows = m_connection->batch(statements);
        if (!rows) {
            return std::move(rows).problem();
        }
        return Done{};
    });
    if (!locked) {
        // BEGIN may have succeeded before the lock failed, for instance on a lock timeout. m_open
        // is still false, so the destructor would not roll back, and the lease would end with the
        // transaction still open.
        m_connection->abandon();
        return locked;
    }
    m_open = true;
    return Done{};
}

// m_open is still true when commit() was not called or failed. The body runs before the members
// are destroyed, so the rollback happens while the lease on the connection is still held.
PgListTransaction::~PgListTransaction() {
    if (m_open) {
        m_connection->abandon();
    }
}

// Stops a change before it is queued. In a READ ONLY transaction the server would refuse it too,
// but not until the batch is sent, far from the call that caused it.
Result<void> PgListTransaction::writable() const {
    if (m_access != ListAccess::Write) {
        return problem(ProblemKind::Internal, "database: a change in a read transaction");
    }
    return Done{};
}

Result<PgRows> PgListTransaction::read(const char* sql, PgParams params) {
    // sql has to go last, since batch() answers the rows of the last statement. The first read of
    // a read transaction thus sends two statements, BEGIN and the SELECT.
    m_pending.push_back(PgStatement{sql, std::move(params)});
    auto rows = m_connection->batch(m_pending);
    // Cleared on failure as well: the server refuses further statements in a failed transaction
    // until it is rolled back, so there is no use in sending these again.
    m_pending.clear();
    return rows;
}

Result<std::vector<AccountRecord>> PgListTransaction::records(Passwords passwords) {
    // Two whole literals, because a prepared statement is known by its literal's address.
    // NULL::bytea holds the place of the password, so the column numbers below fit both. The LEFT
    // JOIN keeps records that this machine has no link to, and deleted records are in the answer
    // too.
    auto rows = read(
        passwords == Passwords::Load
            ? "SELECT r.id, r.public_id, r.name, r.rustdesk_id, r.sealed_password, r.auto_connect, "
              "r.deleted, l.record_id IS NOT NULL, l.local_id, l.legacy_base, l.password_base, "
              "l.auto_connect_base, r.tags, l.tags_base FROM records AS r LEFT JOIN links AS l "
              "ON l.machine_id = $2::bigint AND l.record_id = r.id "
              "WHERE r.account_id = $1::bigint ORDER BY r.id"
            : "SELECT r.id, r.public_id, r.name, r.rustdesk_id, NULL::bytea, r.auto_connect, "
              "r.deleted, l.record_id IS NOT NULL, l.local_id, l.legacy_base, l.password_base, "
              "l.auto_connect_base, r.tags, l.tags_base FROM records AS r LEFT JOIN links AS l "
              "ON l.machine_id = $2::bigint AND l.record_id = r.id "
              "WHERE r.account_id = $1::bigint ORDER BY r.id",
        PgParams().integer(m_sign_in.account).integer(m_sign_in.machine));
    if (!rows) {
        return std::move(rows).problem();
    }
    std::vector<AccountRecord> records;
    records.reserve(static_cast<std::size_t>(rows->size()));
    for (int row = 0; row < rows->size(); ++row) {
        AccountRecord record;
        record.key = rows->integer(row, 0);
        record.public_id = rows->text(row, 1);
        record.name = rows->text(row, 2);
        record.rustdesk_id = rows->text(row, 3);
        // Without Passwords::Load this column is NULL for each row, so an empty sealed_password
        // does not then mean that the record has none.
        if (!rows->is_null(row, 4)) {
            record.sealed_password = rows->bytes(row, 4);
        }
        record.auto_connect = rows->boolean(row, 5);
        record.deleted = rows->boolean(row, 6);
        record.tags = rows->text(row, 12);
        // Column 7 tells whether this machine has a link at all. mark_sent() writes links without
        // a local_id, which read as Sent; add() and tie() supply one, which reads as Tied.
        if (rows->boolean(row, 7)) {
            record.link = rows->is_null(row, 8) ? LinkState::Sent : LinkState::Tied;
        }
        if (record.link == LinkState::Tied) {
            record.local_id = rows->text(row, 8);
        }
        if (record.link != LinkState::None) {
            // password_base stands for all three bases, since the statements below that write one
            // write the other two with it. legacy_base counts only while password_base is NULL;
            // update() and tie() clear it when they store the new bases.
            if (!rows->is_null(row, 10)) {
                FieldBases base;
                copy_digest(rows->bytes(row, 10), base.password);
                base.auto_connect = rows->boolean(row, 11);
                base.tags = rows->text(row, 13);
                record.base = std::move(base);
            } else if (!rows->is_null(row, 9)) {
                ContentDigest legacy{};
                copy_digest(rows->bytes(row, 9), legacy);
                record.legacy_base = legacy;
            }
        }
        records.push_back(std::move(record));
    }
    return records;
}

// Looks at the links of all machines, not just the signed-in one, so a record can come up several
// times: one deleted record with a local_id on two machines gives two entries with the same key.
// Links without a local_id are left out.
Result<std::vector<DeletedRecordId>> PgListTransaction::deleted_record_ids() {
    auto rows = read("SELECT l.record_id, l.local_id FROM records AS r "
                     "JOIN links AS l ON l.record_id = r.id "
                     "WHERE r.account_id = $1::bigint AND r.deleted AND l.local_id IS NOT NULL",
                     PgParams().integer(m_sign_in.account));
    if (!rows) {
        return std::move(rows).problem();
    }
    std::vector<DeletedRecordId> ids;
    for (int row = 0; row < rows->size(); ++row) {
        ids.push_back(DeletedRecordId{rows->integer(row, 0), rows->text(row, 1)});
    }
    return ids;
}

Result<std::optional<PushMemo>> PgListTransaction::last_push() {
    auto rows = read("SELECT last_push, last_push_count FROM machines WHERE id = $1::bigint",
                     PgParams().integer(m_sign_in.machine));
    if (!rows) {
        return std::move(rows).problem();
    }
    // The row count is checked first, since row 0 does not exist for an unknown machine. That case
    // and a NULL last_push both answer an empty optional rather than a problem.
    if (rows->size() == 0 || rows->is_null(0, 0)) {
        return std::optional<PushMemo>();
    }
    PushMemo memo;
    copy_digest(rows->bytes(0, 0), memo.body);
    memo.count = static_cast<std::size_t>(rows->integer(0, 1));
    return std::optional<PushMemo>(memo);
}

// The memo is written in the same transaction as the list changes, so either both are stored or
// neither is.
Result<void> PgListTransaction::remember_push(const PushMemo& memo) {
    if (auto checked = writable(); !checked) {
        return checked;
    }
    m_pending.push_back(
        PgStatement{"UPDATE machines SET last_push = $2::bytea, last_push_count = $3::bigint "
                    "WHERE id = $1::bigint",
                    PgParams()
                        .integer(m_sign_in.machine)
                        .bytes(as_bytes(memo.body))
                        .integer(static_cast<std::int64_t>(memo.count))});
    return Done{};
}

Result<void> PgListTransaction::apply(const ListChanges& changes) {
    if (auto checked = writable(); !checked) {
        return checked;
    }
    // Returning here leaves list_version as it is, so replies held by other instances stay valid
    // when nothing changed.
    if (changes.empty()) {
        return Done{};
    }
    // The order matters, as each statement sees the effects of those before it. Links are removed
    // and added before the DELETE below looks for deleted records without any. If record 7 is
    // deleted and its one link is dropped here, it goes in this same transaction; a link that
    // tie() adds keeps its record.
    unlink(changes.unlinked);
    mark_deleted(changes.deleted);
    update(changes.updated);
    add(changes.added);
    tie(changes.tied);
    const PgParams account = PgParams().integer(m_sign_in.account);
    // A deleted record that no machine knows any more can never be pushed again: it goes.
    if (!changes.unlinked.empty() || !changes.deleted.empty()) {
        m_pending.push_back(PgStatement{
            "DELETE FROM records AS r WHERE r.account_id = $1::bigint AND r.deleted AND "
            "NOT EXISTS (SELECT 1 FROM links AS l WHERE l.record_id = r.id)",
            account});
    }
    // Tombstones past the cap go, the earliest records first; a machine that still links to
    // one can bring its PC back, the price of a bounded read.
    if (!changes.deleted.empty() && changes.max_deleted > 0) {
        // OFFSET skips the newest ids and the rest are deleted: with max_deleted 100 and 103
        // deleted records, the three lowest ids go. Records marked deleted earlier in this batch
        // count too. A max_deleted of 0 means no cap.
        m_pending.push_back(PgStatement{
            "DELETE FROM records WHERE id IN (SELECT id FROM records WHERE account_id = $1::bigint "
            "AND deleted ORDER BY id DESC OFFSET $2::bigint)",
            PgParams()
                .integer(m_sign_in.account)
                .integer(static_cast<std::int64_t>(changes.max_deleted))});
    }
    // Other instances' replies of this account's list are out of date from the commit on.
    m_pending.push_back(PgStatement{
        "UPDATE accounts SET list_version = list_version + 1 WHERE id = $1::bigint", account});
    return Done{};
}

void PgListTransaction::unlink(const std::vector<RecordKey>& keys) {
    if (!keys.empty()) {
        // Limited to this machine's links; other machines keep theirs to the same records.
        m_pending.push_back(PgStatement{
            "DELETE FROM links WHERE machine_id = $1::bigint AND record_id = ANY($2::bigint[])",
            PgParams().integer(m_sign_in.machine).array(keys_of(keys))});
    }
}

// The password of a deleted PC is of no further use; only what identifies the PC stays.
void PgListTransaction::mark_deleted(const std::vector<RecordKey>& keys) {
    if (!keys.empty()) {
        // The account_id condition keeps a key that belongs to another account from having any
        // effect.
        m_pending.push_back(
            PgStatement{"UPDATE records SET deleted = true, sealed_password = NULL "
                        "WHERE account_id = $1::bigint AND id = ANY($2::bigint[])",
                        PgParams().integer(m_sign_in.account).array(keys_of(keys))});
    }
}

void PgListTransaction::update(const std::vector<RecordUpdate>& updates) {
    if (updates.empty()) {
        return;
    }
    // Entry i of each array describes update i, so each pass of the loop must append exactly one
    // value to every array, even where its flag is false and the value goes unused.
    PgArray keys(PgType::BigInt);
    PgArray sets_passwords(PgType::Boolean);
    PgArray passwords(PgType::Bytea);
    PgArray sets_auto_connects(PgType::Boolean);
    PgArray auto_connects(PgType::Boolean);
    PgArray password_bases(PgType::Bytea);
    PgArray auto_connect_bases(PgType::Boolean);
    PgArray sets_tags(PgType::Boolean);
    PgArray tags(PgType::Text);
    PgArray tags_bases(PgType::Text);
    for (const RecordUpdate& update : updates) {
        keys.integer(update.key);
        // The flag tells two meanings of a NULL password apart: with true it erases the stored
        // password, with false the stored one stays.
        sets_passwords.boolean(update.sets_password);
        add_password(passwords, update.sealed_password);
        sets_auto_connects.boolean(update.sets_auto_connect);
        auto_connects.boolean(update.auto_connect);
        password_bases.bytes(as_bytes(update.base.password));
        auto_connect_bases.boolean(update.base.auto_connect);
        sets_tags.boolean(update.sets_tags);
        tags.text(update.tags);
        tags_bases.text(update.base.tags);
    }
    // The changed part runs although nothing reads from it, as PostgreSQL carries out a
    // data-modifying WITH in full. Records with no flag set are not touched, but this machine's
    // link gets its new bases in either case. A key should come once per call: of two rows for one
    // record, UPDATE FROM applies just one, and which one is not defined. The machine is $9,
    // between the arrays, so the PgParams calls must keep their order.
    m_pending.push_back(PgStatement{
        "WITH u AS ("
        " SELECT * FROM unnest($2::bigint[], $3::boolean[], $4::bytea[], $5::boolean[],"
        " $6::boolean[], $7::bytea[], $8::boolean[], $10::boolean[], $11::text[], $12::text[])"
        " AS u(id, sets_password, password, sets_auto_connect, auto_connect, password_base,"
        " auto_connect_base, sets_tags, tags, tags_base)), "
        "changed AS ("
        " UPDATE records AS r SET"
        " sealed_password = CASE WHEN u.sets_password THEN u.password ELSE r.sealed_password END,"
        " auto_connect = CASE WHEN u.sets_auto_connect THEN u.auto_connect ELSE r.auto_connect END,"
        " tags = CASE WHEN u.sets_tags THEN u.tags ELSE r.tags END"
        " FROM u WHERE r.account_id = $1::bigint AND r.id = u.id"
        " AND (u.sets_password OR u.sets_auto_connect OR u.sets_tags)) "
        "UPDATE links AS l SET legacy_base = NULL, password_base = u.password_base,"
        " auto_connect_base = u.auto_connect_base, tags_base = u.tags_base FROM u "
        "WHERE l.machine_id = $9::bigint AND l.record_id = u.id",
        PgParams()
            .integer(m_sign_in.account)
            .array(keys)
            .array(sets_passwords)
            .array(passwords)
            .array(sets_auto_connects)
            .array(auto_connects)
            .array(password_bases)
            .array(auto_connect_bases)
            .integer(m_sign_in.machine)
            .array(sets_tags)
            .array(tags)
            .array(tags_bases)});
}

// Records take their keys in the order of the push, so the list keeps the order PCs joined it.
void PgListTransaction::add(const std::vector<NewRecord>& records) {
    if (records.empty()) {
        return;
    }
    PgArray public_ids(PgType::Text);
    PgArray names(PgType::Text);
    PgArray rustdesk_ids(PgType::Text);
    PgArray passwords(PgType::Bytea);
    PgArray auto_connects(PgType::Boolean);
    PgArray local_ids(PgType::Text);
    PgArray password_bases(PgType::Bytea);
    PgArray auto_connect_bases(PgType::Boolean);
    PgArray tags(PgType::Text);
    PgArray tags_bases(PgType::Text);
    for (const NewRecord& record : records) {
        public_ids.text(record.public_id);
        names.text(record.name);
        rustdesk_ids.text(record.rustdesk_id);
        add_password(passwords, record.sealed_password);
        auto_connects.boolean(record.auto_connect);
        local_ids.text(record.local_id);
        password_bases.bytes(as_bytes(record.base.password));
        auto_connect_bases.boolean(record.base.auto_connect);
        tags.text(record.tags);
        tags_bases.text(record.base.tags);
    }
    // New ids reach the links through RETURNING, because the outer statement cannot see rows that
    // the same statement inserts into records. If public_ids a and b get ids 41 and 42, the join
    // on public_id gives 41 the local_id and bases of a, and 42 those of b. Hence public_id must
    // be distinct within a call. As in update(), the machine is $9, ahead of the last three
    // arrays.
    m_pending.push_back(PgStatement{
        "WITH pushed AS ("
        " SELECT * FROM unnest($2::text[], $3::text[], $4::text[], $5::bytea[], $6::boolean[],"
        " $7::text[], $8::bytea[], $10::boolean[], $11::text[], $12::text[]) WITH ORDINALITY"
        " AS p(public_id, name, rustdesk_id, password, auto_connect, local_id, password_base,"
        " auto_connect_base, tags, tags_base, position)), "
        "added AS ("
        " INSERT INTO records (account_id, public_id, name, rustdesk_id, sealed_password,"
        " auto_connect, tags)"
        " SELECT $1::bigint, public_id, name, rustdesk_id, password, auto_connect, tags"
        " FROM pushed ORDER BY position RETURNING id, public_id) "
        "INSERT INTO links (machine_id, record_id, local_id, password_base, auto_connect_base,"
        " tags_base) "
        "SELECT $9::bigint, added.id, pushed.local_id, pushed.password_base, "
        "pushed.auto_connect_base, pushed.tags_base FROM added JOIN pushed USING (public_id)",
        PgParams()
            .integer(m_sign_in.account)
            .array(public_ids)
            .array(names)
            .array(rustdesk_ids)
            .array(passwords)
            .array(auto_connects)
            .array(local_ids)
            .array(password_bases)
            .integer(m_sign_in.machine)
            .array(auto_connect_bases)
            .array(tags)
            .array(tags_bases)});
}

void PgListTransaction::tie(const std::vector<RecordTie>& ties) {
    if (ties.empty()) {
        return;
    }
    PgArray keys(PgType::BigInt);
    PgArray local_ids(PgType::Text);
    PgArray password_bases(PgType::Bytea);
    PgArray auto_connect_bases(PgType::Boolean);
    PgArray tags_bases(PgType::Text);
    for (const RecordTie& tie_of : ties) {
        keys.integer(tie_of.key);
        local_ids.text(tie_of.local_id);
        password_bases.bytes(as_bytes(tie_of.base.password));
        auto_connect_bases.boolean(tie_of.base.auto_connect);
        tags_bases.text(tie_of.base.tags);
    }
    // If the machine already has a link, for instance one from mark_sent(), it is overwritten and
    // gains its local_id, so records() reports it as Tied. A key must not come twice in one call:
    // PostgreSQL fails a DO UPDATE that would touch the same row a second time.
    m_pending.push_back(PgStatement{
        "INSERT INTO links (machine_id, record_id, local_id, password_base, auto_connect_base, "
        "tags_base) "
        "SELECT $1::bigint, t.record_id, t.local_id, t.password_base, t.auto_connect_base, "
        "t.tags_base FROM unnest($2::bigint[], $3::text[], $4::bytea[], $5::boolean[], "
        "$6::text[]) AS t(record_id, local_id, password_base, auto_connect_base, tags_base) "
        "ON CONFLICT (machine_id, record_id) DO UPDATE SET local_id = excluded.local_id, "
        "legacy_base = NULL, password_base = excluded.password_base, "
        "auto_connect_base = excluded.auto_connect_base, tags_base = excluded.tags_base",
        PgParams()
            .integer(m_sign_in.machine)
            .array(keys)
            .array(local_ids)
            .array(password_bases)
            .array(auto_connect_bases)
            .array(tags_bases)});
}

Result<void> PgListTransaction::mark_sent(const std::vector<SentRecord>& sent) {
    if (auto checked = writable(); !checked) {
        return checked;
    }
    if (sent.empty()) {
        return Done{};
    }
    PgArray keys(PgType::BigInt);
    PgArray password_bases(PgType::Bytea);
    PgArray auto_connect_bases(PgType::Boolean);
    PgArray tags_bases(PgType::Text);
    for (const SentRecord& record : sent) {
        keys.integer(record.key);
        password_bases.bytes(as_bytes(record.base.password));
        auto_connect_bases.boolean(record.base.auto_connect);
        tags_bases.text(record.base.tags);
    }
    // local_id is left out and stays NULL, which marks the link as Sent. DO NOTHING leaves an
    // existing link whole, so a Tied one keeps its local_id and bases. list_version is not raised,
    // since the account's records do not change.
    m_pending.push_back(PgStatement{
        "INSERT INTO links (machine_id, record_id, password_base, auto_connect_base, tags_base) "
        "SELECT $1::bigint, s.record_id, s.password_base, s.auto_connect_base, s.tags_base "
        "FROM unnest($2::bigint[], $3::bytea[], $4::boolean[], $5::text[]) "
        "AS s(record_id, password_base, auto_connect_base, tags_base) ON CONFLICT DO NOTHING",
        PgParams()
            .integer(m_sign_in.machine)
            .array(keys)
            .array(password_bases)
            .array(auto_connect_bases)
            .array(tags_bases)});
    return Done{};
}

Result<void> PgListTransaction::commit() {
    // BEGIN can be waiting only when a read transaction has read nothing: a read empties the
    // batch, and writable() keeps changes out of it. An empty batch means BEGIN was sent earlier,
    // so COMMIT is still needed.
    const bool started = m_pending.empty() || m_pending.front().sql != begin_read;
    if (!started) {
        // A read transaction that read nothing.
        m_pending.clear();
        // Nothing was begun on the server, so the destructor has nothing to roll back.
        m_open = false;
        return Done{};
    }
    // batch() stops at the first failure, so COMMIT does not run after a change that failed.
    m_pending.push_back(PgStatement{"COMMIT", {}});
    auto committed = m_connection->batch(m_pending);
    m_pending.clear();
    // m_open stays true on this path, so the destructor rolls back. The batch is not repeated
    // here: its BEGIN went out earlier, and these statements alone cannot rebuild the transaction.
    if (!committed) {
        // The text that could not be stored came in with the queued changes, so the answer is a
        // bad request and not a database problem.
        if (m_connection->last_failure() == PgFailure::BadText) {
            return problem(ProblemKind::BadRequest, std::string(texts::unstorable_character));
        }
        return std::move(committed).problem();
    }
    m_open = false;
    return Done{};
}

} // namespace halvorin::account
