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

    Result<void> save_token(const TokenGrant& grant) override;
    Result<std::optional<TokenGrant>> find_token(const TokenDigest& digest) override;
    Result<void> forget_tokens_expired_by(TimePoint moment) override;

    Result<std::unique_ptr<ListTransaction>> open_list(const SignIn& sign_in,
                                                       ListAccess access) override;

  private:
    explicit PgStore(std::shared_ptr<PgPool> pool) : m_pool(std::move(pool)) {}

    std::shared_ptr<PgPool> m_pool;
};

} // namespace halvorin::account
