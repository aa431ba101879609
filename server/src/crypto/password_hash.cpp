/*
 * Hashes and checks passwords through libsodium, which draws a new salt for each hash, so two
 * hashes of one password differ and must be compared with password_matches, not as strings.
 */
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

Result<std::string> make_dummy_hash() {
    unsigned char secret[32];
    randombytes_buf(secret, sizeof secret);
    // Hex turns 32 bytes into 64 digits plus a NUL, with no zero byte inside to cut the password
    // short.
    char password[sizeof secret * 2 + 1];
    sodium_bin2hex(password, sizeof password, secret, sizeof secret);
    auto hash = hash_password(password);
    sodium_memzero(secret, sizeof secret);
    sodium_memzero(password, sizeof password);
    return hash;
}

} // namespace halvorin::account
