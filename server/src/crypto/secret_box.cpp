#include "crypto/secret_box.h"

#include <sodium.h>

namespace halvorin::account {

static_assert(secret_key_size == crypto_secretbox_KEYBYTES);

SecretKey::~SecretKey() {
    sodium_memzero(m_bytes.data(), m_bytes.size());
}

std::vector<unsigned char> SecretBox::seal(std::string_view plain) const {
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                      plain.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          m_key.bytes().data());
    return sealed;
}

std::optional<std::string> SecretBox::open(std::span<const unsigned char> sealed) const {
    constexpr std::size_t overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (sealed.size() < overhead) {
        return std::nullopt;
    }
    std::string plain(sealed.size() - overhead, '\0');
    const unsigned char* nonce = sealed.data();
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
            sealed.size() - crypto_secretbox_NONCEBYTES, nonce, m_key.bytes().data()) != 0) {
        return std::nullopt;
    }
    return plain;
}

} // namespace halvorin::account
