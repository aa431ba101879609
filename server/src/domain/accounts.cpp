/*
 * Registers accounts, signs them in, and lets a signed-in account change its password or second
 * step or delete itself. Each path that takes a guess asks the throttle first, checks the secret
 * next, and counts a wrong one through refused. With the second step on, a right password earns
 * only a ticket, kept in the store, which sign_in_second_step turns into a token once a code is
 * right. Problems of the store, the throttle or the hash gate are passed on as they are and not
 * counted as wrong guesses.
 */
#include "domain/accounts.h"

#include "core/texts.h"
#include "core/utf8.h"
#include "crypto/password_hash.h"
#include "crypto/token_codec.h"
#include "domain/disabled_account.h"
#include "domain/user_name.h"

namespace halvorin::account {

namespace {

// The text gives whole minutes rounded up, so 61 seconds reads as 2 and 1 second as 1, never 0;
// retry_after keeps the exact seconds.
Problem too_many_attempts(std::chrono::seconds wait) {
    Problem refused =
        problem(ProblemKind::TooManyAttempts,
                texts::too_many_attempts(static_cast<std::size_t>((wait.count() + 59) / 60)));
    refused.retry_after = wait;
    return refused;
}

// The last step of registration and of both ways to sign in, reached only once every check has
// passed, since the token it issues is what the caller signs in with.
Result<SignedIn> signed_in(Tokens& tokens, AccountId account, std::string username,
                           const std::optional<std::string>& machine) {
    auto token = tokens.issue(account, machine);
    if (!token) {
        return std::move(token).problem();
    }
    return SignedIn{std::move(token).value(), std::move(username)};
}

// Must give the key that sign_in takes from the typed name, so that wrong passwords, wrong codes
// and wrong confirmations add up on one count. A stored name that does not parse stands as its own
// key.
std::string key_of(const Account& account) {
    const auto name = parse_user_name(account.username);
    return name ? name->key : account.username;
}

// For a sign-in whose account is no longer in the store.
Problem session_over() {
    return problem(ProblemKind::Unauthorized, std::string(texts::session_expired));
}

} // namespace

// Both limits are inclusive and count characters as count_characters does, not the string's size:
// 4 and 256 pass, 3 and 257 do not.
Result<void> check_new_password(const std::string& password) {
    const std::size_t length = count_characters(password);
    if (length < min_password_characters) {
        return bad_request(texts::password_too_short);
    }
    if (length > max_password_characters) {
        return bad_request(texts::password_too_long(max_password_characters));
    }
    return Done{};
}

// The order runs from cheap to costly: name and password rules, the throttle, the address's
// allowance, then the hash. A malformed or blocked request therefore uses up no registration,
// while one for a taken name does.
Result<SignedIn> Accounts::register_account(const Credentials& credentials,
                                            const std::string& address) {
    const auto name = parse_user_name(credentials.username);
    if (!name) {
        return bad_request(texts::invalid_user_name);
    }
    if (auto checked = check_new_password(credentials.password); !checked) {
        return std::move(checked).problem();
    }
    // A taken name is told as such, so an address may ask only as often as it may guess.
    const auto wait = m_throttle.address_blocked_for(address, m_clock.now());
    if (!wait) {
        return wait.problem();
    }
    if (wait.value()) {
        return too_many_attempts(*wait.value());
    }
    // Each registration costs a hash and an account: an address makes only so many.
    const auto turn = m_throttle.take_registration(address, m_clock.now());
    if (!turn) {
        return turn.problem();
    }
    if (turn.value()) {
        Problem refused = problem(ProblemKind::TooManyAttempts,
                                  texts::too_many_registrations(
                                      static_cast<std::size_t>((turn.value()->count() + 59) / 60)));
        refused.retry_after = *turn.value();
        return refused;
    }
    auto hash = m_hashes.hash(credentials.password);
    if (!hash) {
        return std::move(hash).problem();
    }
    auto created =
        m_store.create_account(NewAccount{name->display, name->key, hash.value(), m_clock.now()});
    if (!created) {
        // Whether the name is free is learned from the creation itself, with no lookup before it
        // that another request could make stale.
        if (created.problem().kind == ProblemKind::Conflict) {
            // Only the address is passed, not the name's key, so asking for a taken name does not
            // count against its owner.
            if (auto counted = m_throttle.record_address_failure(address, m_clock.now());
                !counted) {
                return std::move(counted).problem();
            }
            return problem(ProblemKind::Conflict, std::string(texts::user_name_taken));
        }
        return std::move(created).problem();
    }
    return signed_in(m_tokens, created.value(), name->display, credentials.machine);
}

Result<SignInAnswer> Accounts::sign_in(const Credentials& credentials, const std::string& address) {
    // The parsed key serves both the throttle and the store. Text that does not parse is cut to 64
    // bytes, so with its prefix of 8 the key is at most 72 bytes long, however much was sent.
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
    // Stays empty both for a name that does not parse and for one the store does not know, so the
    // two go the same way from here on.
    std::optional<Account> account;
    if (name) {
        auto found = m_store.find_account(name->key);
        if (!found) {
            return std::move(found).problem();
        }
        account = std::move(found).value();
    }
    // A name that does not exist costs the same check as a wrong password, so the time taken
    // does not tell which names exist.
    const auto matches = m_hashes.matches(
        enabled_hash(account ? account->password_hash : m_dummy_hash), credentials.password);
    // A busy gate ends the attempt here without a count in the throttle, as the password was never
    // checked.
    if (!matches) {
        return matches.problem();
    }
    // An unknown name and a wrong password get the same text and are counted alike, so the answer
    // does not tell them apart.
    if (!account || !matches.value()) {
        return refused(key, address, texts::wrong_credentials, ProblemKind::Unauthorized);
    }
    // Said only to whoever knows the password.
    if (is_disabled_hash(account->password_hash)) {
        return problem(ProblemKind::Forbidden, std::string(texts::account_disabled));
    }
    auto second = m_second_step.enabled(account->id);
    if (!second) {
        return std::move(second).problem();
    }
    if (second.value()) {
        // The name's count stays until the code is right too: a known password alone never
        // buys more guesses at codes.
        std::string ticket = new_token();
        // One reading of the clock serves both the save and the expiry five minutes on. The store
        // gets only the ticket's digest; the ticket itself goes to the caller. The machine is
        // saved with it because the second step is not given the credentials again.
        const TimePoint now = m_clock.now();
        if (auto saved =
                m_store.save_ticket(SecondStepTicket{digest_token(ticket), account->id,
                                                     credentials.machine, now + ticket_lifetime},
                                    now);
            !saved) {
            return std::move(saved).problem();
        }
        return SignInAnswer(SecondStepWanted{std::move(ticket)});
    }
    if (auto forgiven = m_throttle.record_success(key, address); !forgiven) {
        return std::move(forgiven).problem();
    }
    auto done = signed_in(m_tokens, account->id, account->username, credentials.machine);
    if (!done) {
        return std::move(done).problem();
    }
    return SignInAnswer(std::move(done).value());
}

// Goes on from the ticket alone, so everything that may have changed since the password was right
// is looked up again. A malformed, unknown or lapsed ticket and a deleted account all get the same
// answer.
Result<SignedIn> Accounts::sign_in_second_step(const std::string& ticket, const std::string& code,
                                               const std::string& address) {
    const Problem expired =
        problem(ProblemKind::Unauthorized, std::string(texts::second_step_expired));
    if (!is_well_formed_token(ticket)) {
        return expired;
    }
    const TokenDigest digest = digest_token(ticket);
    auto found = m_store.find_ticket(digest);
    if (!found) {
        return std::move(found).problem();
    }
    // The end is exclusive: a ticket made at 12:00:00 is already refused at 12:05:00.
    if (!found.value() || found.value()->expires_at <= m_clock.now()) {
        return expired;
    }
    const SecondStepTicket waiting = *found.value();
    auto account = m_store.account_by_id(waiting.account);
    if (!account) {
        return std::move(account).problem();
    }
    if (!account.value()) {
        return expired;
    }
    // The account may have been disabled after the ticket was given out.
    if (is_disabled_hash(account.value()->password_hash)) {
        return problem(ProblemKind::Forbidden, std::string(texts::account_disabled));
    }
    const std::string key = key_of(*account.value());
    // Asked before the code is tried, or a blocked caller could go on guessing codes with a ticket
    // already in hand.
    const auto wait = m_throttle.blocked_for(key, address, m_clock.now());
    if (!wait) {
        return wait.problem();
    }
    if (wait.value()) {
        return too_many_attempts(*wait.value());
    }
    auto used = m_second_step.use_code(waiting.account, code);
    if (!used) {
        return std::move(used).problem();
    }
    // The ticket is left in place, so a mistyped code can be tried again until the ticket lapses
    // or the throttle blocks.
    if (!used.value()) {
        return refused(key, address, texts::wrong_code, ProblemKind::Unauthorized);
    }
    if (auto forgiven = m_throttle.record_success(key, address); !forgiven) {
        return std::move(forgiven).problem();
    }
    // The ticket goes before the token is issued: if it cannot be deleted, no token is given, so
    // no ticket that has bought one stays behind for another.
    if (auto gone = m_store.delete_ticket(digest); !gone) {
        return std::move(gone).problem();
    }
    return signed_in(m_tokens, waiting.account, account.value()->username, waiting.machine);
}

// Counts first and answers second. When the count cannot be recorded, the caller gets that problem
// instead of the verdict, so no guess is told wrong without having been counted.
Problem Accounts::refused(const std::string& key, const std::string& address, std::string_view text,
                          ProblemKind kind) {
    if (auto counted = m_throttle.record_failure(key, address, m_clock.now()); !counted) {
        return std::move(counted).problem();
    }
    return problem(kind, std::string(text));
}

Result<Accounts::Confirmed> Accounts::throttled_account(const SignIn& sign_in,
                                                        const std::string& address) {
    auto account = m_store.account_by_id(sign_in.account);
    if (!account) {
        return std::move(account).problem();
    }
    if (!account.value()) {
        return session_over();
    }
    // The account is moved out of the result, so the key on the next line has to be read from the
    // moved copy.
    Confirmed confirmed{std::move(*account.value()), ""};
    confirmed.key = key_of(confirmed.account);
    const auto wait = m_throttle.blocked_for(confirmed.key, address, m_clock.now());
    if (!wait) {
        return wait.problem();
    }
    if (wait.value()) {
        return too_many_attempts(*wait.value());
    }
    return confirmed;
}

// Does not record a success: each caller does so after its own work, with the key returned here.
// Otherwise disable_second_step would clear the count on a right password before the code was
// checked.
Result<Accounts::Confirmed> Accounts::confirm_password(const SignIn& sign_in,
                                                       const std::string& password,
                                                       const std::string& address) {
    auto confirmed = throttled_account(sign_in, address);
    if (!confirmed) {
        return confirmed;
    }
    const auto matches = m_hashes.matches(confirmed->account.password_hash, password);
    if (!matches) {
        return matches.problem();
    }
    if (!matches.value()) {
        return refused(confirmed->key, address, texts::wrong_password, ProblemKind::Forbidden);
    }
    return confirmed;
}

Result<void> Accounts::change_password(const SignIn& sign_in, const std::string& password,
                                       const std::string& new_password,
                                       const std::string& address) {
    // Comes before the old password is checked, so an unacceptable new one costs no hash and no
    // counted guess.
    if (auto checked = check_new_password(new_password); !checked) {
        return checked;
    }
    auto confirmed = confirm_password(sign_in, password, address);
    if (!confirmed) {
        return std::move(confirmed).problem();
    }
    // A second turn at the gate, the one for the check having been given back. It can be refused
    // as busy even after a right password, and the stored password is then unchanged.
    auto hash = m_hashes.hash(new_password);
    if (!hash) {
        return std::move(hash).problem();
    }
    if (auto changed = m_store.change_password(sign_in.account, hash.value(), sign_in.id);
        !changed) {
        return changed;
    }
    return m_throttle.record_success(confirmed->key, address);
}

Result<void> Accounts::delete_account(const SignIn& sign_in, const std::string& password,
                                      const std::string& address) {
    auto confirmed = confirm_password(sign_in, password, address);
    if (!confirmed) {
        return std::move(confirmed).problem();
    }
    if (auto deleted = m_store.delete_account(sign_in.account); !deleted) {
        return deleted;
    }
    // Uses the key worked out before the deletion, as the account can no longer be looked up for
    // it.
    return m_throttle.record_success(confirmed->key, address);
}

// Takes no password or code, so there is nothing to guess and the throttle is not asked.
Result<TotpSetup> Accounts::set_up_second_step(const SignIn& sign_in) {
    auto account = m_store.account_by_id(sign_in.account);
    if (!account) {
        return std::move(account).problem();
    }
    if (!account.value()) {
        return session_over();
    }
    return m_second_step.set_up(sign_in.account, account.value()->username);
}

Result<std::vector<std::string>> Accounts::enable_second_step(const SignIn& sign_in,
                                                              const std::string& code,
                                                              const std::string& address) {
    auto confirmed = throttled_account(sign_in, address);
    if (!confirmed) {
        return std::move(confirmed).problem();
    }
    auto codes = m_second_step.enable(sign_in.account, code);
    // Forbidden is read as a wrong code and counted like a wrong password; other problems pass
    // through uncounted. A right code leaves the count as it was, since no password was shown.
    if (!codes && codes.problem().kind == ProblemKind::Forbidden) {
        return refused(confirmed->key, address, texts::wrong_code, ProblemKind::Forbidden);
    }
    return codes;
}

Result<void> Accounts::disable_second_step(const SignIn& sign_in, const std::string& password,
                                           const std::string& code, const std::string& address) {
    auto on = m_second_step.enabled(sign_in.account);
    if (!on) {
        return std::move(on).problem();
    }
    // Answered before the password is looked at, so asking when the step is already off costs no
    // hash and no counted guess.
    if (!on.value()) {
        return problem(ProblemKind::Conflict, std::string(texts::second_step_off));
    }
    auto confirmed = confirm_password(sign_in, password, address);
    if (!confirmed) {
        return std::move(confirmed).problem();
    }
    // Tried only after the password is right, so a caller without it learns nothing about the
    // code.
    auto used = m_second_step.use_code(sign_in.account, code);
    if (!used) {
        return std::move(used).problem();
    }
    if (!used.value()) {
        return refused(confirmed->key, address, texts::wrong_code, ProblemKind::Forbidden);
    }
    if (auto disabled = m_second_step.disable(sign_in.account); !disabled) {
        return disabled;
    }
    return m_throttle.record_success(confirmed->key, address);
}

} // namespace halvorin::account
