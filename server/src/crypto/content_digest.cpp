#include "crypto/content_digest.h"

#include <cstdint>
#include <sodium.h>

namespace halvorin::account {

namespace {

// Context and subkey number both enter the derivation; changing either gives another key, and
// digests made before stop matching.
constexpr char digest_context[crypto_kdf_CONTEXTBYTES + 1] = "pcfields";
constexpr std::uint64_t digest_subkey = 1;

// libsodium takes the server key as a bare pointer and reads crypto_kdf_KEYBYTES from it, so the
// sizes must agree.
static_assert(secret_key_size == crypto_kdf_KEYBYTES);
static_assert(secret_key_size >= crypto_generichash_KEYBYTES_MIN &&
              secret_key_size <= crypto_generichash_KEYBYTES_MAX);

} // namespace

ContentDigester::ContentDigester(const SecretKey& server_key) {
    crypto_kdf_derive_from_key(m_key.bytes().data(), m_key.bytes().size(), digest_subkey,
                               digest_context, server_key.bytes().data());
}

ContentDigest ContentDigester::digest(const std::optional<std::string>& password,
                                      bool auto_connect) const {
    // A leading presence byte and a fixed trailing byte keep "no password" apart from "" and
    // every value apart from every other; a text's digest starts with a byte of its own.
    const unsigned char present = password ? 1 : 0;
    // Bytes hashed when auto_connect is true: no password gives 00 01, an empty one 01 01, and "a"
    // gives 01 61 01.
    const unsigned char automatic = auto_connect ? 1 : 0;
    crypto_generichash_state state;
    crypto_generichash_init(&state, m_key.bytes().data(), m_key.bytes().size(),
                            ContentDigest().size());
    crypto_generichash_update(&state, &present, 1);
    if (password) {
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password->data()),
                                  password->size());
    }
    crypto_generichash_update(&state, &automatic, 1);
    ContentDigest digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    // The state has absorbed the key and the password, so it is wiped before its stack space is
    // reused.
    sodium_memzero(&state, sizeof state);
    return digest;
}

ContentDigest ContentDigester::digest_password(const std::optional<std::string>& password) const {
    const unsigned char kind = password ? 3 : 4;
    crypto_generichash_state state;
    crypto_generichash_init(&state, m_key.bytes().data(), m_key.bytes().size(),
                            ContentDigest().size());
    crypto_generichash_update(&state, &kind, 1);
    if (password) {
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(password->data()),
                                  password->size());
    }
    ContentDigest digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    sodium_memzero(&state, sizeof state);
    return digest;
}

ContentDigest ContentDigester::digest(std::string_view text) const {
    const unsigned char kind = 2;
    crypto_generichash_state state;
    crypto_generichash_init(&state, m_key.bytes().data(), m_key.bytes().size(),
                            ContentDigest().size());
    crypto_generichash_update(&state, &kind, 1);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(text.data()),
                              text.size());
    ContentDigest digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    sodium_memzero(&state, sizeof state);
    return digest;
}

} // namespace halvorin::account
