#pragma once

#include "core/clock.h"
#include "crypto/token_codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvorin::account {

using AccountId = std::int64_t;
using SignInId = std::int64_t;

struct Account {
    AccountId id = 0;
    std::string username;
    std::string password_hash;
};

struct NewAccount {
    std::string username;
    // The name folded to lower case: names are unique without regard to case.
    std::string username_key;
    std::string password_hash;
    TimePoint created_at;
};

struct TokenGrant {
    TokenDigest digest{};
    AccountId account = 0;
    TimePoint expires_at;
    // Numbered by the store when the grant is saved.
    SignInId sign_in = 0;
    // Found with the grant: see SignIn.
    std::uint64_t list_version = 0;
};

// Whoever presents one token: the account, and that sign-in's own view of its list.
struct SignIn {
    AccountId account = 0;
    SignInId id = 0;
    // How often the account's list had changed when the token was looked up, where the store
    // counts that (the PostgreSQL store does, for instances that share it); otherwise 0.
    std::uint64_t list_version = 0;
};

} // namespace halvorin::account
