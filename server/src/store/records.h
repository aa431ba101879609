#pragma once

#include "core/clock.h"
#include "crypto/token_codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvorin::account {

using AccountId = std::int64_t;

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
};

// A remote PC as kept at rest: its password only in sealed form.
struct StoredConnection {
    std::string id;
    std::string name;
    std::string rustdesk_id;
    std::optional<std::vector<unsigned char>> sealed_password;
    bool auto_connect = false;
};

} // namespace halvorin::account
