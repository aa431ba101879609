/*
 * Encrypts text with libsodium's secret box into base64 and turns it back. Both directions first
 * load the key from the key file, and a successful load is remembered for the object's life.
 * Protecting may create or replace the key file; unprotecting only reads it. Creation runs under a
 * folder lock and ends by reading the file back, so the key in use is the one that reached the
 * disk. The sealed bytes are the nonce, then the MAC, then the ciphertext.
 */
#include "platform/linux/sodium_secret_protector.h"

#include "platform/files.h"
#include "platform/kept_aside.h"

#include <cerrno>
#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace halvorin {

// The header spells the key size as a plain 32 to stay free of sodium.h; this ties the two
// together.
static_assert(crypto_secretbox_KEYBYTES == 32);

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

enum class KeyFile { Usable, Missing, Unusable };

struct KeyFileState {
    KeyFile kind;
    std::string problem;
};

// Fills `key` only from a usable file.
KeyFileState read_key_file(const std::filesystem::path& file, Key& key) {
    auto stored = read_file(file);
    if (!stored) {
        std::error_code error;
        // symlink_status does not follow links, so a dangling link counts as Unusable and is moved
        // aside before a new key is written.
        const bool missing = std::filesystem::symlink_status(file, error).type() ==
                             std::filesystem::file_type::not_found;
        return {missing ? KeyFile::Missing : KeyFile::Unusable,
                "cannot read the key file: " + stored.error()};
    }
    if (stored->size() != key.size()) {
        // A file of the wrong size may still hold part of a key, so its copy in memory is wiped
        // too.
        sodium_memzero(stored->data(), stored->size());
        return {KeyFile::Unusable, "the key file is damaged"};
    }
    std::copy(stored->begin(), stored->end(), key.begin());
    sodium_memzero(stored->data(), stored->size());
    return {KeyFile::Usable, {}};
}

// Hands back only success or failure: the caller reads the key from the file, since another
// process may have created it first.
Result<void> write_new_key_file(const std::filesystem::path& file) {
    Key fresh{};
    crypto_secretbox_keygen(fresh.data());
    const std::string_view bytes(reinterpret_cast<const char*>(fresh.data()), fresh.size());
    auto created = create_private_file(file, bytes);
    sodium_memzero(fresh.data(), fresh.size());
    return created;
}

// Held while the key file is made or replaced, so that copies of the program starting
// together settle on one key. Where the folder cannot be locked, the link that creates the
// file still lets only one key in.
class FolderLock {
  public:
    // O_CLOEXEC keeps the descriptor out of programs started meanwhile, which would otherwise go
    // on holding the lock after it is closed here.
    explicit FolderLock(const std::filesystem::path& folder)
        : m_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (m_fd >= 0) {
            // A signal can interrupt the wait, so it is retried; after any other error the work
            // goes on without the lock.
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }

  private:
    int m_fd;
};

} // namespace

SodiumSecretProtector::SodiumSecretProtector(std::optional<std::filesystem::path> key_file,
                                             std::shared_ptr<const Clock> clock)
    : m_key_file(std::move(key_file)), m_clock(std::move(clock)) {}

SodiumSecretProtector::~SodiumSecretProtector() {
    sodium_memzero(m_key.data(), m_key.size());
}

Result<void> SodiumSecretProtector::load_key(CreateKey create) {
    // Set only after a complete load, so a failed attempt is tried afresh on the next call.
    if (m_has_key) {
        return {};
    }
    if (sodium_init() < 0) {
        return fail("the cryptography library could not start");
    }
    if (!m_key_file) {
        return fail("no folder for the key file");
    }
    const KeyFileState stored = read_key_file(*m_key_file, m_key);
    if (stored.kind != KeyFile::Usable) {
        // Without leave to create, even a damaged key file stays where it is and its problem is
        // reported.
        if (create == CreateKey::No) {
            return fail(stored.problem);
        }
        if (auto made = make_or_replace_key_file(); !made) {
            return made;
        }
    }
    m_has_key = true;
    return {};
}

Result<void> SodiumSecretProtector::make_or_replace_key_file() {
    const std::filesystem::path& file = *m_key_file;
    // A failure shows when the file is written.
    (void)create_private_folders(file.parent_path());
    // Taken after the folders are made, because the lock opens the folder itself.
    const FolderLock lock(file.parent_path());
    // Another copy of the program may have made or replaced it while we waited.
    const KeyFileState stored = read_key_file(file, m_key);
    if (stored.kind == KeyFile::Usable) {
        return {};
    }
    if (stored.kind == KeyFile::Unusable) {
        // Without this every later save would fail; the old file stays for whoever can mend it.
        if (auto kept = keep_aside(file, m_clock->now_local(), KeepAside::Move); !kept) {
            return fail(stored.problem + "; cannot move it aside: " + kept.error());
        }
    }
    // The result is held back until the file has been read: a usable key there counts as success
    // even if this write failed.
    const auto written = write_new_key_file(file);
    // On a failed link another copy's key may be there; whichever won is the key.
    if (const KeyFileState made = read_key_file(file, m_key); made.kind != KeyFile::Usable) {
        return fail(written ? made.problem : "cannot make the key file: " + written.error());
    }
    return {};
}

Result<std::string> SodiumSecretProtector::protect(std::string_view clear) {
    if (auto loaded = load_key(CreateKey::IfMissing); !loaded) {
        return fail(loaded.error());
    }
    // Five bytes of clear text need 24 + 16 + 5 = 45 bytes, which become 60 base64 characters plus
    // a NUL.
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                      clear.size());
    unsigned char* nonce = sealed.data();
    // A fresh nonce for each call; repeating one under the same key would expose relations between
    // the texts.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    // An empty view may carry a null pointer, so an empty message points at this byte with length
    // zero.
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
    // Decoding shrinks the text, so its own length is room enough: 60 characters give at most 45
    // bytes.
    std::vector<unsigned char> sealed(protected_text.size());
    std::size_t length = 0;
    // With no ignore list and no end pointer, stray characters or trailing text fail the decoding.
    // The length check keeps the subtractions below from wrapping.
    if (sodium_base642bin(sealed.data(), sealed.size(), protected_text.data(),
                          protected_text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return fail("the protected value is damaged");
    }
    const unsigned char* nonce = sealed.data();
    const std::size_t boxed = length - crypto_secretbox_NONCEBYTES;
    // For 45 decoded bytes, boxed is 21 and the clear text is 5.
    std::string clear(boxed - crypto_secretbox_MACBYTES, '\0');
    // The MAC check fails for altered bytes as well as for another key.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, boxed, nonce,
                                   m_key.data()) != 0) {
        return fail("the protected value was made with another key");
    }
    return clear;
}

} // namespace halvorin
