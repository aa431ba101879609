#pragma once

#include "core/clock.h"
#include "core/result.h"
#include "crypto/content_digest.h"
#include "crypto/secret_box.h"
#include "store/store.h"

#include <string>
#include <string_view>
#include <vector>

namespace halvorin::account {

inline constexpr std::size_t recovery_code_count = 10;

struct TotpSetup {
    // Base32, as the operator types it into an authenticator app.
    std::string secret;
    std::string otpauth_uri;
};

// The authenticator-app codes of an account: its sealed secret, codes used once each (a code's
// step, once taken, and every step before it are spent) and ten recovery codes kept only as
// keyed digests.
class SecondStep {
  public:
    SecondStep(Store& store, const SecretBox& box, const ContentDigester& digester,
               const Clock& clock)
        : m_store(store), m_box(box), m_digester(digester), m_clock(clock) {}

    Result<bool> enabled(AccountId account);
    // A new secret that waits for its first code; refused while the second step is on.
    Result<TotpSetup> set_up(AccountId account, std::string_view username);
    // Answers the recovery codes, or Forbidden for a code that does not fit the waiting secret.
    Result<std::vector<std::string>> enable(AccountId account, std::string_view code);
    // Whether the code (of the app, or a recovery code) is right and unused; it is used now.
    Result<bool> use_code(AccountId account, std::string_view code);
    Result<void> disable(AccountId account) { return m_store.disable_totp(account); }

  private:
    Result<std::vector<unsigned char>> secret_of(const TotpState& state) const;
    ContentDigest recovery_digest(std::string_view code) const;

    Store& m_store;
    const SecretBox& m_box;
    const ContentDigester& m_digester;
    const Clock& m_clock;
};

// Recovery codes as the operator may type them: blanks and hyphens dropped, letters in upper
// case.
std::string normal_recovery_code(std::string_view code);

} // namespace halvorin::account
