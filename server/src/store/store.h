#pragma once

#include "core/result.h"
#include "store/records.h"

#include <optional>
#include <string>
#include <vector>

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
    virtual Result<void> forget_tokens_expired_by(TimePoint moment) = 0;

    // In the order in which they were last replaced.
    virtual Result<std::vector<StoredConnection>> load_connections(AccountId account) = 0;
    // All or nothing: a failure leaves the previous list in place.
    virtual Result<void> replace_connections(AccountId account,
                                             const std::vector<StoredConnection>& list) = 0;
};

} // namespace halvorin::account
