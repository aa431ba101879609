#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvorin::account {

inline constexpr std::size_t secret_key_size = 32;

// The server key; wiped from memory when dropped.
class SecretKey {
  public:
    SecretKey() = default;
    SecretKey(const SecretKey&) = default;
    SecretKey& operator=(const SecretKey&) = default;
    ~SecretKey();

    std::array<unsigned char, secret_key_size>& bytes() { return m_bytes; }
    const std::array<unsigned char, secret_key_size>& bytes() const { return m_bytes; }

  private:
    std::array<unsigned char, secret_key_size> m_bytes{};
};

// Seals the remote PCs' passwords at rest: a fresh nonce, then the authenticated cipher text.
class SecretBox {
  public:
    explicit SecretBox(SecretKey key) : m_key(std::move(key)) {}

    std::vector<unsigned char> seal(std::string_view plain) const;
    // Nothing when the value was not sealed with this key or was altered.
    std::optional<std::string> open(std::span<const unsigned char> sealed) const;

  private:
    SecretKey m_key;
};

} // namespace halvorin::account
