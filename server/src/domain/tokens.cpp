/*
 * Issues bearer tokens and resolves them to sign-ins, with both paths meeting in the store through
 * digest_token: issue saves the digest with an expiry, and authenticate digests the presented text
 * again to find that grant.
 */
#include "domain/tokens.h"

#include "core/texts.h"
#include "crypto/token_codec.h"

namespace halvorin::account {

Result<std::string> Tokens::issue(AccountId account) {
    const TimePoint now = m_clock.now();
    // Expired grants are useless; clearing them here keeps the table from growing forever.
    if (auto forgotten = m_store.forget_tokens_expired_by(now); !forgotten) {
        return std::move(forgotten).problem();
    }
    std::string token = new_token();
    if (auto saved = m_store.save_token(TokenGrant{digest_token(token), account, now + m_lifetime});
        !saved) {
        return std::move(saved).problem();
    }
    return token;
}

Result<SignIn> Tokens::authenticate(std::string_view token) {
    const Problem refused = problem(ProblemKind::Unauthorized, std::string(texts::session_expired));
    if (!is_well_formed_token(token)) {
        return refused;
    }
    auto grant = m_store.find_token(digest_token(token));
    if (!grant) {
        return std::move(grant).problem();
    }
    // A grant has expired at the very instant expires_at names: with a lifetime of 60 s, a token
    // issued at second 1000 is refused from second 1060 on.
    if (!grant.value() || grant.value()->expires_at <= m_clock.now()) {
        return refused;
    }
    return SignIn{grant.value()->account, grant.value()->sign_in, grant.value()->list_version};
}

} // namespace halvorin::account
