#include "crypto/secret_box.h"

#include <array>
#include <cstring>
#include <sodium.h>

namespace halvorin::account {

static_assert(secret_key_size == crypto_secretbox_KEYBYTES);

namespace {

// Random nonces drawn from the system a few thousand bytes at a time, not with one system call
// each, which showed in pushes that seal hundreds of passwords. Nonces are stored in clear
// beside what they seal, so holding them beforehand gives nothing away.
class NonceStock {
  public:
    void take(unsigned char* nonce) {
        if (m_used == m_bytes.size()) {
            randombytes_buf(m_bytes.data(), m_bytes.size());
            m_used = 0;
        }
        std::memcpy(nonce, m_bytes.data() + m_used, crypto_secretbox_NONCEBYTES);
        m_used += crypto_secretbox_NONCEBYTES;
    }

  private:
    std::array<unsigned char, crypto_secretbox_NONCEBYTES * 128> m_bytes{};
    std::size_t m_used = m_bytes.size();
};

thread_local NonceStock nonces;

} // namespace

SecretKey::~SecretKey() {
    sodium_memzero(m_bytes.data(), m_bytes.size());
}

std::vector<unsigned char> SecretBox::seal(std::string_view plain) const {
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                      plain.size());
    unsigned char* nonce = sealed.data();
    nonces.take(nonce);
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
