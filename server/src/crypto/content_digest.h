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

    ContentDigest digest(const std::optional<std::string>& password, bool auto_connect) const;
    // Of a whole text, such as a request body; never equal to a digest of fields.
    ContentDigest digest(std::string_view text) const;

  private:
    SecretKey m_key;
};

} // namespace halvorin::account
