#include "platform/linux/sodium_secret_protector.h"

#include "platform/files.h"

#include <sodium.h>
#include <system_error>
#include <vector>

namespace halvorin {

static_assert(crypto_secretbox_KEYBYTES == 32);

SodiumSecretProtector::SodiumSecretProtector(std::optional<std::filesystem::path> key_file)
    : m_key_file(std::move(key_file)) {}

SodiumSecretProtector::~SodiumSecretProtector() { sodium_memzero(m_key.data(), m_key.size()); }

Result<void> SodiumSecretProtector::load_key(CreateKey create) {
    if (m_has_key) {
        return {};
    }
    if (sodium_init() < 0) {
        return fail("the cryptography library could not start");
    }
    if (!m_key_file) {
        return fail("no folder for the key file");
    }
    auto stored = read_file(*m_key_file);
    if (!stored && create == CreateKey::IfMissing) {
        std::array<unsigned char, crypto_secretbox_KEYBYTES> fresh{};
        crypto_secretbox_keygen(fresh.data());
        std::error_code ignored;
        std::filesystem::create_directories(m_key_file->parent_path(), ignored);
        const std::string_view bytes(reinterpret_cast<const char*>(fresh.data()), fresh.size());
        auto created = create_private_file(*m_key_file, bytes);
        sodium_memzero(fresh.data(), fresh.size());
        if (!created) {
            return created;
        }
        // Another instance may have created it first; read back whichever key won.
        stored = read_file(*m_key_file);
    }
    if (!stored) {
        return fail("cannot read the key file: " + stored.error());
    }
    if (stored->size() != m_key.size()) {
        sodium_memzero(stored->data(), stored->size());
        return fail("the key file is damaged");
    }
    std::copy(stored->begin(), stored->end(), m_key.begin());
    sodium_memzero(stored->data(), stored->size());
    m_has_key = true;
    return {};
}

Result<std::string> SodiumSecretProtector::protect(std::string_view clear) {
    if (auto loaded = load_key(CreateKey::IfMissing); !loaded) {
        return fail(loaded.error());
    }
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                      clear.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    static const unsigned char nothing = 0;
    const auto* message =
        clear.empty() ? &nothing : reinterpret_cast<const unsigned char*>(clear.data());
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, message, clear.size(), nonce,
                          m_key.data());
    std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL),
                     '\0');
    sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1); // the terminating NUL
    return text;
}

Result<std::string> SodiumSecretProtector::unprotect(std::string_view protected_text) {
    if (auto loaded = load_key(CreateKey::No); !loaded) {
        return fail(loaded.error());
    }
    std::vector<unsigned char> sealed(protected_text.size());
    std::size_t length = 0;
    if (sodium_base642bin(sealed.data(), sealed.size(), protected_text.data(),
                          protected_text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return fail("the protected value is damaged");
    }
    const unsigned char* nonce = sealed.data();
    const std::size_t boxed = length - crypto_secretbox_NONCEBYTES;
    std::string clear(boxed - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, boxed, nonce,
                                   m_key.data()) != 0) {
        return fail("the protected value was made with another key");
    }
    return clear;
}

} // namespace halvorin
