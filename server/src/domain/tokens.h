#pragma once

#include "core/clock.h"
#include "core/result.h"
#include "store/store.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace halvorin::account {

// What the merge keeps of a machine lives while the machine is seen at least this often.
inline constexpr std::chrono::hours machine_lifetime{24 * 180};
// A machine's last sight is written at most this often, so that pulls seldom write.
inline constexpr std::chrono::hours machine_sighting_interval{24};

// Bearer tokens: random, handed out once, kept only as digests, valid for a fixed lifetime;
// each stands for one machine of its account.
class Tokens {
  public:
    Tokens(Store& store, const Clock& clock, std::chrono::seconds lifetime)
        : m_store(store), m_clock(clock), m_lifetime(lifetime) {}

    // machine: the page's own id of its machine, checked and folded to lower case; without
    // one, the sign-in is a machine of its own.
    Result<std::string> issue(AccountId account, const std::optional<std::string>& machine);
    // Fails with ProblemKind::Unauthorized for a malformed, unknown or expired token.
    Result<SignIn> authenticate(std::string_view token);
    Result<void> revoke(const SignIn& sign_in);

  private:
    Store& m_store;
    const Clock& m_clock;
    std::chrono::seconds m_lifetime;
};

} // namespace halvorin::account
