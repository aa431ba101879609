#pragma once

#include "crypto/secret_box.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace halvorin::account {

using ContentDigest = std::array<unsigned char, 16>;

// Tells whether a sign-in changed the fields of a PC that a push may change, without keeping
// their values: a keyed hash, so a copy of the database cannot be searched for weak passwords.
class ContentDigester {
  public:
    // The hash key is derived from the server key, never the server key itself.
    explicit ContentDigester(const SecretKey& server_key);
    ContentDigester(const ContentDigester&) = delete;
    ContentDigester& operator=(const ContentDigester&) = delete;

    // Of a password and auto_connect together, as links kept them before each field had a
    // base of its own.
    ContentDigest digest(const std::optional<std::string>& password, bool auto_connect) const;
    // Of a password alone; never equal to the other kinds.
    ContentDigest digest_password(const std::optional<std::string>& password) const;
    // Of a whole text, such as a request body; never equal to a digest of fields.
    ContentDigest digest(std::string_view text) const;

  private:
    SecretKey m_key;
};

} // namespace halvorin::account
