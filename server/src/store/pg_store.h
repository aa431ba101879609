#pragma once

#include "store/pg_pool.h"
#include "store/store.h"

#include <memory>
#include <string>

namespace halvorin::account {

// The shared store: one PostgreSQL database that several instances of the service use at once.
// Everything that must hold across instances lives there, the list versions that keep each
// instance's reply cache honest included.
class PgStore final : public Store {
  public:
    // The pool is shared with the login throttle's ledger.
    static Result<std::unique_ptr<PgStore>> open(std::shared_ptr<PgPool> pool);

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
    explicit PgStore(std::shared_ptr<PgPool> pool) : m_pool(std::move(pool)) {}

    // One statement after the account's row is locked, as a push locks it, in one transaction:
    // it then sees everything that the account's pushes before it committed.
    Result<void> with_account_locked(AccountId account, const char* sql, PgParams params);

    std::shared_ptr<PgPool> m_pool;
};

} // namespace halvorin::account
