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
// A machine of an account: what its sign-ins pushed and were sent is kept under it.
using MachineId = std::int64_t;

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
    // The page's own id of its machine (a UUID in lower case); a sign-in without one is a
    // machine of its own. Saving the grant counts as seeing the machine at seen_at.
    std::optional<std::string> machine;
    TimePoint seen_at;
    // Numbered by the store when the grant is saved, and found with it.
    SignInId sign_in = 0;
    MachineId machine_key = 0;
    TimePoint machine_seen_at;
    // Found with the grant: see SignIn.
    std::uint64_t list_version = 0;
};

// Whoever presents one token: the account, and its machine's own view of its list.
struct SignIn {
    AccountId account = 0;
    SignInId id = 0;
    // How often the account's list had changed when the token was looked up, where the store
    // counts that (the PostgreSQL store does, for instances that share it); otherwise 0.
    std::uint64_t list_version = 0;
    MachineId machine = 0;
};

// An authenticator app's shared secret for an account, sealed like the PCs' passwords.
struct TotpState {
    std::vector<unsigned char> sealed_secret;
    // Only once a first code has confirmed it; before that a setup waits for that code.
    bool enabled = false;
};

// A right password of an account whose sign-in waits for its second step.
struct SecondStepTicket {
    TokenDigest digest{};
    AccountId account = 0;
    std::optional<std::string> machine;
    TimePoint expires_at;
};

} // namespace halvorin::account
