#pragma once

#include "core/clock.h"
#include "core/result.h"
#include "crypto/hash_gate.h"
#include "domain/login_throttle.h"
#include "domain/second_step.h"
#include "domain/tokens.h"
#include "store/store.h"

#include <optional>
#include <string>
#include <variant>

namespace halvorin::account {

struct Credentials {
    std::string username;
    std::string password;
    // The page's own id of its machine, a UUID in lower case; see Tokens::issue.
    std::optional<std::string> machine;
};

struct SignedIn {
    std::string token;
    std::string username;
};

// A right password of an account with the second step on: the ticket, with a code, signs in.
struct SecondStepWanted {
    std::string ticket;
};

using SignInAnswer = std::variant<SignedIn, SecondStepWanted>;

inline constexpr std::size_t min_password_characters = 4;
inline constexpr std::size_t max_password_characters = 256;
inline constexpr std::chrono::minutes ticket_lifetime{5};

class Accounts {
  public:
    // dummy_hash: a hash made like the stored ones (see make_dummy_hash), checked in their
    // stead for names that do not exist.
    // Every password hash and check takes its turn at hashes.
    Accounts(Store& store, Tokens& tokens, LoginThrottle& throttle, SecondStep& second_step,
             HashGate& hashes, const Clock& clock, std::string dummy_hash)
        : m_store(store), m_tokens(tokens), m_throttle(throttle), m_second_step(second_step),
          m_hashes(hashes), m_clock(clock), m_dummy_hash(std::move(dummy_hash)) {}

    // A new account is signed in at once. address: where the attempt came from; a taken name
    // counts against it as a failed sign-in does, and it may register only so often.
    Result<SignedIn> register_account(const Credentials& credentials, const std::string& address);
    // address: where the attempt came from, counted by the throttle.
    Result<SignInAnswer> sign_in(const Credentials& credentials, const std::string& address);
    // A wrong code counts in the throttle as a wrong password does.
    Result<SignedIn> sign_in_second_step(const std::string& ticket, const std::string& code,
                                         const std::string& address);

    // Each needs the account's password (and the second step a code); wrong ones count in the
    // throttle and answer Forbidden.
    Result<void> change_password(const SignIn& sign_in, const std::string& password,
                                 const std::string& new_password, const std::string& address);
    Result<void> delete_account(const SignIn& sign_in, const std::string& password,
                                const std::string& address);
    Result<TotpSetup> set_up_second_step(const SignIn& sign_in);
    Result<std::vector<std::string>>
    enable_second_step(const SignIn& sign_in, const std::string& code, const std::string& address);
    Result<void> disable_second_step(const SignIn& sign_in, const std::string& password,
                                     const std::string& code, const std::string& address);

  private:
    struct Confirmed {
        Account account;
        std::string key;
    };

    // The signed-in account, once the throttle lets the address try it.
    Result<Confirmed> throttled_account(const SignIn& sign_in, const std::string& address);
    Result<Confirmed> confirm_password(const SignIn& sign_in, const std::string& password,
                                       const std::string& address);
    Problem refused(const std::string& key, const std::string& address, std::string_view text,
                    ProblemKind kind);

    Store& m_store;
    Tokens& m_tokens;
    LoginThrottle& m_throttle;
    SecondStep& m_second_step;
    HashGate& m_hashes;
    const Clock& m_clock;
    std::string m_dummy_hash;
};

// A new password follows the rules of registration.
Result<void> check_new_password(const std::string& password);

} // namespace halvorin::account
