#pragma once

#include "core/result.h"

#include <string>
#include <string_view>

namespace halvorin::account {

// Argon2id in libsodium's self-describing string form, salt and parameters included.
Result<std::string> hash_password(std::string_view password);

bool password_matches(const std::string& stored_hash, std::string_view password);

// The hash of a random password that is thrown away: checking a password against it costs what
// checking one against a stored hash costs, and nothing matches it.
Result<std::string> make_dummy_hash();

} // namespace halvorin::account
