/*
 * Makes random tokens, checks the shape of received ones and hashes them to a fixed 32-byte
 * digest, all through libsodium.
 */
#include "crypto/token_codec.h"

#include <sodium.h>

namespace halvorin::account {

namespace {

constexpr std::size_t token_bytes = 32;
constexpr int token_variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

} // namespace

std::string new_token() {
    unsigned char raw[token_bytes];
    randombytes_buf(raw, sizeof raw);
    char encoded[sodium_base64_ENCODED_LEN(token_bytes, token_variant)];
    sodium_bin2base64(encoded, sizeof encoded, raw, sizeof raw, token_variant);
    sodium_memzero(raw, sizeof raw);
    return std::string(encoded);
}

bool is_well_formed_token(std::string_view token) {
    // The macro counts the terminating NUL: 32 bytes give 44, so the text itself must have 43
    // characters.
    if (token.size() != sodium_base64_ENCODED_LEN(token_bytes, token_variant) - 1) {
        return false;
    }
    unsigned char raw[token_bytes];
    std::size_t length = 0;
    // With no end pointer given, decoding fails if any character is left over, so the whole text
    // must be valid.
    const bool decoded = sodium_base642bin(raw, sizeof raw, token.data(), token.size(), nullptr,
                                           &length, nullptr, token_variant) == 0;
    return decoded && length == token_bytes;
}

TokenDigest digest_token(std::string_view token) {
    TokenDigest digest{};
    // No key is used, so equal tokens give equal digests.
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                       0);
    return digest;
}

} // namespace halvorin::account
