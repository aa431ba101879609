#pragma once

#include <array>
#include <string>
#include <string_view>

namespace halvorin::account {

using TokenDigest = std::array<unsigned char, 32>;

// 32 random bytes in unpadded Base64url: 43 characters.
std::string new_token();

bool is_well_formed_token(std::string_view token);

// Only this digest is stored, so a copy of the database cannot be used to sign in.
TokenDigest digest_token(std::string_view token);

} // namespace halvorin::account
