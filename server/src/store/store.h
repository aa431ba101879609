#pragma once

#include "core/result.h"
#include "store/list_transaction.h"
#include "store/records.h"

#include <memory>
#include <optional>
#include <string>

namespace halvorin::account {

// Everything the service keeps. Implementations must be safe to call from many threads.
class Store {
  public:
    virtual ~Store() = default;

    // Fails with ProblemKind::Conflict when the name's key is taken.
    virtual Result<AccountId> create_account(const NewAccount& account) = 0;
    virtual Result<std::optional<Account>> find_account(const std::string& username_key) = 0;

    virtual Result<void> save_token(const TokenGrant& grant) = 0;
    virtual Result<std::optional<TokenGrant>> find_token(const TokenDigest& digest) = 0;
    // What those sign-ins knew of their lists goes with them.
    virtual Result<void> forget_tokens_expired_by(TimePoint moment) = 0;

    // Write transactions of one store run one at a time; read ones run beside them.
    virtual Result<std::unique_ptr<ListTransaction>> open_list(const SignIn& sign_in,
                                                               ListAccess access) = 0;
};

} // namespace halvorin::account
