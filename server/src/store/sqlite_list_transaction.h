#pragma once

#include "store/fifo_mutex.h"
#include "store/list_transaction.h"
#include "store/records.h"
#include "store/sqlite_pool.h"
#include "store/wal_sync.h"

#include <memory>
#include <mutex>

namespace halvorin::account {

// A list transaction on one pooled connection. A write one holds the store's writer mutex from
// before BEGIN IMMEDIATE until it ends, so it never meets SQLite's busy handler; its commit
// then waits for the disk outside that turn.
class SqliteListTransaction final : public ListTransaction {
  public:
    static Result<std::unique_ptr<ListTransaction>> begin(SqlitePool& pool, FifoMutex& write_mutex,
                                                          WalSync& wal_sync, const SignIn& sign_in,
                                                          ListAccess access);
    SqliteListTransaction(const SqliteListTransaction&) = delete;
    SqliteListTransaction& operator=(const SqliteListTransaction&) = delete;
    ~SqliteListTransaction() override;

    Result<std::vector<AccountRecord>> records(Passwords passwords) override;
    Result<std::vector<DeletedRecordId>> deleted_record_ids() override;
    Result<std::optional<PushMemo>> last_push() override;
    Result<void> apply(const ListChanges& changes) override;
    Result<void> remember_push(const PushMemo& memo) override;
    Result<void> mark_sent(const std::vector<SentRecord>& sent) override;
    Result<void> commit() override;

  private:
    SqliteListTransaction(SqlitePool& pool, std::unique_lock<FifoMutex> writing, WalSync& wal_sync,
                          const SignIn& sign_in);

    Result<void> writable() const;
    Result<void> unlink(const std::vector<RecordKey>& keys);
    Result<void> mark_deleted(const std::vector<RecordKey>& keys);
    Result<void> update(const std::vector<RecordUpdate>& updates);
    Result<void> add(const std::vector<NewRecord>& records);
    Result<void> tie(RecordKey key, const std::string& local_id, const FieldBases& base);
    Result<void> forget_unreachable_deleted();

    std::unique_lock<FifoMutex> m_writing;
    WalSync& m_wal_sync;
    SqlitePool::Lease m_connection;
    SignIn m_sign_in;
    bool m_open = false;
};

} // namespace halvorin::account
