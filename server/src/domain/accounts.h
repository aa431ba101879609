#pragma once

#include "core/clock.h"
#include "core/result.h"
#include "domain/login_throttle.h"
#include "domain/tokens.h"
#include "store/store.h"

#include <string>

namespace halvorin::account {

struct Credentials {
    std::string username;
    std::string password;
};

struct SignedIn {
    std::string token;
    std::string username;
};

inline constexpr std::size_t min_password_characters = 4;
inline constexpr std::size_t max_password_characters = 256;

class Accounts {
  public:
    // dummy_hash: a hash made like the stored ones (see make_dummy_hash), checked in their
    // stead for names that do not exist.
    Accounts(Store& store, Tokens& tokens, LoginThrottle& throttle, const Clock& clock,
             std::string dummy_hash)
        : m_store(store), m_tokens(tokens), m_throttle(throttle), m_clock(clock),
          m_dummy_hash(std::move(dummy_hash)) {}

    // A new account is signed in at once. address: where the attempt came from; a taken name
    // counts against it as a failed sign-in does.
    Result<SignedIn> register_account(const Credentials& credentials, const std::string& address);
    // address: where the attempt came from, counted by the throttle.
    Result<SignedIn> sign_in(const Credentials& credentials, const std::string& address);

  private:
    Store& m_store;
    Tokens& m_tokens;
    LoginThrottle& m_throttle;
    const Clock& m_clock;
    std::string m_dummy_hash;
};

} // namespace halvorin::account
