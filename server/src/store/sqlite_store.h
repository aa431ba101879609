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
    Result<std::optional<Account>> account_by_id(AccountId account) override;
    Result<void> change_password(AccountId account, const std::string& password_hash,
                                 SignInId kept) override;
    Result<void> delete_account(AccountId account) override;

    Result<void> save_token(const TokenGrant& grant) override;
    Result<std::optional<TokenGrant>> find_token(const TokenDigest& digest) override;
    Result<void> revoke_token(const SignIn& sign_in) override;
    Result<void> touch_machine(MachineId machine, TimePoint seen_at) override;
    Result<void> forget_expired(TimePoint tokens_by, TimePoint machines_by) override;

    Result<std::optional<TotpState>> find_totp(AccountId account) override;
    Result<void> save_totp_setup(AccountId account,
                                 const std::vector<unsigned char>& sealed_secret) override;
    Result<void> enable_totp(AccountId account, std::int64_t step,
                             const std::vector<ContentDigest>& recovery_codes) override;
    Result<void> disable_totp(AccountId account) override;
    Result<bool> use_totp_step(AccountId account, std::int64_t step) override;
    Result<bool> use_recovery_code(AccountId account, const ContentDigest& code) override;

    Result<void> save_ticket(const SecondStepTicket& ticket, TimePoint now) override;
    Result<std::optional<SecondStepTicket>> find_ticket(const TokenDigest& digest) override;
    Result<void> delete_ticket(const TokenDigest& digest) override;

    Result<std::unique_ptr<ListTransaction>> open_list(const SignIn& sign_in,
                                                       ListAccess access) override;

  private:
    SqliteStore(std::unique_ptr<SqlitePool> pool, const std::filesystem::path& path)
        : m_pool(std::move(pool)), m_wal_sync(path) {}

    Result<AccountId> insert_account(const NewAccount& account);

    // Runs `work` on one connection inside BEGIN IMMEDIATE and COMMIT, in the writer's turn.
    template <typename Work>
    Result<void> write_transaction(Work work);

    // Runs `work` in the writer's turn, then waits for its commit to reach the disk.
    template <typename Work>
    auto write(Work work) -> decltype(work());

    std::unique_ptr<SqlitePool> m_pool;
    // One writer at a time in this process: waiting here is first come, first served, where
    // SQLite's own busy handler would poll with growing sleeps.
    FifoMutex m_write_mutex;
    WalSync m_wal_sync;
};

template <typename Work>
auto SqliteStore::write(Work work) -> decltype(work()) {
    std::unique_lock turn(m_write_mutex);
    auto outcome = work();
    if (!outcome) {
        return outcome;
    }
    const std::uint64_t ticket = m_wal_sync.committed();
    turn.unlock();
    if (auto durable = m_wal_sync.wait_durable(ticket); !durable) {
        return std::move(durable).problem();
    }
    return outcome;
}

template <typename Work>
Result<void> SqliteStore::write_transaction(Work work) {
    return write([&]() -> Result<void> {
        auto connection = m_pool->acquire();
        if (auto begun = connection->execute("BEGIN IMMEDIATE"); !begun) {
            return begun;
        }
        Result<void> outcome = work(*connection);
        if (outcome) {
            outcome = connection->execute("COMMIT");
        }
        if (!outcome) {
            (void)connection->execute("ROLLBACK");
        }
        return outcome;
    });
}

} // namespace halvorin::account
