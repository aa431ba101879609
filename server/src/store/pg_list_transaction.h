#pragma once

#include "store/list_transaction.h"
#include "store/pg_pool.h"
#include "store/records.h"

#include <memory>
#include <vector>

namespace halvorin::account {

// A list transaction on one pooled connection. A write one first locks the account's row, at
// READ COMMITTED: the writers of one account, on any instance, then run one after the other,
// and each statement after the lock sees everything that the writers before committed. A read
// one reads one snapshot (REPEATABLE READ). Changes wait in a batch and go to the server with
// the commit, in one round trip.
class PgListTransaction final : public ListTransaction {
  public:
    static Result<std::unique_ptr<ListTransaction>> begin(PgPool& pool, const SignIn& sign_in,
                                                          ListAccess access);
    PgListTransaction(const PgListTransaction&) = delete;
    PgListTransaction& operator=(const PgListTransaction&) = delete;
    ~PgListTransaction() override;

    Result<std::vector<AccountRecord>> records(Passwords passwords) override;
    Result<std::vector<DeletedRecordId>> deleted_record_ids() override;
    Result<std::optional<PushMemo>> last_push() override;
    Result<void> apply(const ListChanges& changes) override;
    Result<void> remember_push(const PushMemo& memo) override;
    Result<void> mark_sent(const std::vector<SentRecord>& sent) override;
    Result<void> commit() override;

  private:
    PgListTransaction(PgPool& pool, const SignIn& sign_in, ListAccess access)
        : m_connection(pool.acquire()), m_sign_in(sign_in), m_access(access) {}

    Result<void> start();
    Result<void> writable() const;
    // Runs what waits in the batch, then sql, and answers sql's rows.
    Result<PgRows> read(const char* sql, PgParams params);

    void unlink(const std::vector<RecordKey>& keys);
    void mark_deleted(const std::vector<RecordKey>& keys);
    void update(const std::vector<RecordUpdate>& updates);
    void add(const std::vector<NewRecord>& records);
    void tie(const std::vector<RecordTie>& ties);

    PgPool::Lease m_connection;
    SignIn m_sign_in;
    ListAccess m_access;
    std::vector<PgStatement> m_pending;
    bool m_open = false;
};

} // namespace halvorin::account
