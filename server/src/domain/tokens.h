#pragma once

#include "core/clock.h"
#include "core/result.h"
#include "store/store.h"

#include <chrono>
#include <string>
#include <string_view>

namespace halvorin::account {

// Bearer tokens: random, handed out once, kept only as digests, valid for a fixed lifetime.
class Tokens {
  public:
    Tokens(Store& store, const Clock& clock, std::chrono::seconds lifetime)
        : m_store(store), m_clock(clock), m_lifetime(lifetime) {}

    Result<std::string> issue(AccountId account);
    // Fails with ProblemKind::Unauthorized for a malformed, unknown or expired token.
    Result<SignIn> authenticate(std::string_view token);

  private:
    Store& m_store;
    const Clock& m_clock;
    std::chrono::seconds m_lifetime;
};

} // namespace halvorin::account
