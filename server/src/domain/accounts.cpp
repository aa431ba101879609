/*
 * Registers accounts and signs users in. Both paths ask the throttle before any password work, and
 * count a taken name or wrong credentials against the caller afterwards. Both end in signed_in,
 * which issues the token. A failure in the throttle, the store or the token issue stops the call
 * where it happens and is passed up as its Problem.
 */
#include "domain/accounts.h"

#include "core/texts.h"
#include "core/utf8.h"
#include "crypto/password_hash.h"
#include "domain/user_name.h"

namespace halvorin::account {

namespace {

Problem too_many_attempts(std::chrono::seconds wait) {
    // The text gives minutes rounded up, so 61 seconds reads as 2 and 1 second as 1; retry_after
    // keeps the exact seconds.
    Problem refused =
        problem(ProblemKind::TooManyAttempts,
                texts::too_many_attempts(static_cast<std::size_t>((wait.count() + 59) / 60)));
    refused.retry_after = wait;
    return refused;
}

Result<SignedIn> signed_in(Tokens& tokens, AccountId account, std::string username) {
    auto token = tokens.issue(account);
    if (!token) {
        return std::move(token).problem();
    }
    return SignedIn{std::move(token).value(), std::move(username)};
}

} // namespace

Result<SignedIn> Accounts::register_account(const Credentials& credentials,
                                            const std::string& address) {
    const auto name = parse_user_name(credentials.username);
    if (!name) {
        return bad_request(texts::invalid_user_name);
    }
    // Counted in characters, not bytes, so the limits do not shrink for non-ASCII passwords.
    const std::size_t length = count_characters(credentials.password);
    if (length < min_password_characters) {
        return bad_request(texts::password_too_short);
    }
    if (length > max_password_characters) {
        return bad_request(texts::password_too_long(max_password_characters));
    }
    // A taken name is told as such, so an address may ask only as often as it may guess.
    const auto wait = m_throttle.address_blocked_for(address, m_clock.now());
    if (!wait) {
        return wait.problem();
    }
    if (wait.value()) {
        return too_many_attempts(*wait.value());
    }
    auto hash = hash_password(credentials.password);
    if (!hash) {
        return std::move(hash).problem();
    }
    // The store alone decides whether the name is taken: its Conflict is the only failure counted
    // against the address; others pass through uncounted.
    auto created =
        m_store.create_account(NewAccount{name->display, name->key, hash.value(), m_clock.now()});
    if (!created) {
        if (created.problem().kind == ProblemKind::Conflict) {
            if (auto counted = m_throttle.record_address_failure(address, m_clock.now());
                !counted) {
                return std::move(counted).problem();
            }
            return problem(ProblemKind::Conflict, std::string(texts::user_name_taken));
        }
        return std::move(created).problem();
    }
    return signed_in(m_tokens, created.value(), name->display);
}

Result<SignedIn> Accounts::sign_in(const Credentials& credentials, const std::string& address) {
    const auto name = parse_user_name(credentials.username);
    // A name that cannot exist still counts against its text, so the key is never empty.
    const std::string key = name ? name->key : "invalid:" + credentials.username.substr(0, 64);
    const auto wait = m_throttle.blocked_for(key, address, m_clock.now());
    if (!wait) {
        return wait.problem();
    }
    if (wait.value()) {
        return too_many_attempts(*wait.value());
    }
    std::optional<Account> account;
    // An unparsable name skips the store but not the hash check below, where it is treated like an
    // unknown one.
    if (name) {
        auto found = m_store.find_account(name->key);
        if (!found) {
            return std::move(found).problem();
        }
        account = std::move(found).value();
    }
    // A name that does not exist costs the same check as a wrong password, so the time taken
    // does not tell which names exist.
    const bool matches =
        password_matches(account ? account->password_hash : m_dummy_hash, credentials.password);
    // Both tests are needed: a password that happens to match the dummy hash must still be refused
    // when there is no account.
    if (!account || !matches) {
        if (auto counted = m_throttle.record_failure(key, address, m_clock.now()); !counted) {
            return std::move(counted).problem();
        }
        return problem(ProblemKind::Unauthorized, std::string(texts::wrong_credentials));
    }
    // Comes before the token is issued, so a ledger failure here leaves no token behind.
    if (auto forgiven = m_throttle.record_success(key, address); !forgiven) {
        return std::move(forgiven).problem();
    }
    return signed_in(m_tokens, account->id, account->username);
}

} // namespace halvorin::account
