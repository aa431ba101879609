#include "crypto/password_hash.h"

#include <sodium.h>

namespace halvorin::account {

Result<std::string> hash_password(std::string_view password) {
    char hashed[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(
            hashed, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return problem(ProblemKind::Internal, "password hashing ran out of memory");
    }
    return std::string(hashed);
}

bool password_matches(const std::string& stored_hash, std::string_view password) {
    return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

} // namespace halvorin::account
