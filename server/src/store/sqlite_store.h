#pragma once

#include "store/fifo_mutex.h"
#include "store/sqlite_pool.h"
#include "store/store.h"
#include "store/wal_sync.h"

#include <filesystem>
#include <memory>
#include <mutex>

namespace halvorin::account {

// The embedded store: one SQLite file in WAL mode. One service process per file, since the
// service keeps replies and login failures in its own memory.
class SqliteStore final : public Store {
  public:
    static Result<std::unique_ptr<SqliteStore>> open(const std::filesystem::path& path,
                                                     std::size_t connections);

    Result<AccountId> create_account(const NewAccount& account) override;
    Result<std::optional<Account>> find_account(const std::string& username_key) override;

    Result<void> save_token(const TokenGrant& grant) override;
    Result<std::optional<TokenGrant>> find_token(const TokenDigest& digest) override;
    Result<void> forget_tokens_expired_by(TimePoint moment) override;

    Result<std::unique_ptr<ListTransaction>> open_list(const SignIn& sign_in,
                                                       ListAccess access) override;

  private:
    SqliteStore(std::unique_ptr<SqlitePool> pool, const std::filesystem::path& path)
        : m_pool(std::move(pool)), m_wal_sync(path) {}

    Result<AccountId> insert_account(const NewAccount& account);
    Result<void> insert_token(const TokenGrant& grant);
    Result<void> forget_tokens(TimePoint moment);

    // Runs `work` in the writer's turn, then waits for its commit to reach the disk.
    template <typename Work>
    auto write(Work work) -> decltype(work());

    std::unique_ptr<SqlitePool> m_pool;
    // One writer at a time in this process: waiting here is first come, first served, where
    // SQLite's own busy handler would poll with growing sleeps.
    FifoMutex m_write_mutex;
    WalSync m_wal_sync;
};

} // namespace halvorin::account
