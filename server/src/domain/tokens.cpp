/*
 * Hands out bearer tokens and turns a shown token back into a SignIn. The store gets a digest of
 * the token, never its text, so authenticate digests what it is shown and looks that up. The
 * SignIn it returns is what revoke takes.
 */
#include "domain/tokens.h"

#include "core/texts.h"
#include "crypto/token_codec.h"

namespace halvorin::account {

Result<std::string> Tokens::issue(AccountId account, const std::optional<std::string>& machine) {
    const TimePoint now = m_clock.now();
    // Expired grants and machines long unseen are useless; clearing them here keeps the
    // tables from growing forever.
    if (auto forgotten = m_store.forget_expired(now, now - machine_lifetime); !forgotten) {
        return std::move(forgotten).problem();
    }
    std::string token = new_token();
    TokenGrant grant;
    grant.digest = digest_token(token);
    grant.account = account;
    grant.expires_at = now + m_lifetime;
    grant.machine = machine;
    grant.seen_at = now;
    if (auto saved = m_store.save_token(grant); !saved) {
        return std::move(saved).problem();
    }
    return token;
}

Result<SignIn> Tokens::authenticate(std::string_view token) {
    const Problem refused = problem(ProblemKind::Unauthorized, std::string(texts::session_expired));
    // Malformed text is refused without asking the store.
    if (!is_well_formed_token(token)) {
        return refused;
    }
    auto grant = m_store.find_token(digest_token(token));
    if (!grant) {
        return std::move(grant).problem();
    }
    const TimePoint now = m_clock.now();
    // A token is already expired at the very moment of expires_at. Unknown and expired ones get
    // the same answer.
    if (!grant.value() || grant.value()->expires_at <= now) {
        return refused;
    }
    const TokenGrant& found = *grant.value();
    // Seen at 10:00, a machine is next written at 10:00 the following day or later; requests in
    // between only read.
    if (found.machine_seen_at + machine_sighting_interval <= now) {
        if (auto seen = m_store.touch_machine(found.machine_key, now); !seen) {
            return std::move(seen).problem();
        }
    }
    return SignIn{found.account, found.sign_in, found.list_version, found.machine_key};
}

Result<void> Tokens::revoke(const SignIn& sign_in) {
    return m_store.revoke_token(sign_in);
}

} // namespace halvorin::account
