/*
 * Runs the authenticator-app step of a sign-in. An account moves from no secret, through a sealed
 * secret that waits (set_up), to one that is on (enable, given a first right code); use_code then
 * spends one code per sign-in. The state lives in the store, and the object holds only references,
 * so each call reads it anew. Secrets are sealed by the box before they are saved and opened just
 * long enough to match a code.
 */
#include "domain/second_step.h"

#include "core/texts.h"
#include "crypto/totp.h"

#include <sodium.h>

namespace halvorin::account {

namespace {

constexpr std::string_view issuer = "Halvorin%20Manager";
// No 0, 1, I or O, which read alike; 32 letters, so each carries 5 bits: 50 bits a code.
constexpr std::string_view recovery_alphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
// A code is two halves of five letters with a hyphen between, as in "ABCDE-FGHJK": ten random
// letters, eleven characters.
constexpr std::size_t recovery_half = 5;

std::string new_recovery_code() {
    std::string code;
    for (std::size_t index = 0; index < 2 * recovery_half; ++index) {
        if (index == recovery_half) {
            code += '-';
        }
        // randombytes_uniform draws evenly from 0 up to but not including its bound, so the index
        // stays inside the alphabet.
        code += recovery_alphabet[randombytes_uniform(recovery_alphabet.size())];
    }
    return code;
}

// An app's code: six digits, perhaps typed with a blank in the middle.
std::string without_blanks(std::string_view code) {
    std::string kept;
    for (const char c : code) {
        if (c != ' ') {
            kept += c;
        }
    }
    return kept;
}

// An empty text is no number, so it answers false.
bool all_digits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return !text.empty();
}

} // namespace

// "abcde-fg hjk" becomes "ABCDEFGHJK". The digests are made from this form both when codes are
// issued and when one is typed, so a change here would make the digests already stored
// unmatchable.
std::string normal_recovery_code(std::string_view code) {
    std::string normal;
    for (const char c : code) {
        if (c == ' ' || c == '-') {
            continue;
        }
        normal += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return normal;
}

ContentDigest SecondStep::recovery_digest(std::string_view code) const {
    // The leading line keeps these digests apart from those of other texts made with the same
    // digester; it is part of every stored digest.
    return m_digester.digest("recovery code\n" + normal_recovery_code(code));
}

Result<std::vector<unsigned char>> SecondStep::secret_of(const TotpState& state) const {
    auto opened = m_box.open(state.sealed_secret);
    if (!opened) {
        return problem(ProblemKind::Internal,
                       "a stored authenticator secret does not open with this key file");
    }
    std::vector<unsigned char> secret(opened->begin(), opened->end());
    // The box hands the secret out as plain text; that copy is wiped here, and the caller has to
    // wipe the one returned.
    sodium_memzero(opened->data(), opened->size());
    return secret;
}

Result<bool> SecondStep::enabled(AccountId account) {
    auto state = m_store.find_totp(account);
    if (!state) {
        return std::move(state).problem();
    }
    // An account without a record counts as off, the same as one whose secret still waits.
    return state.value() && state.value()->enabled;
}

Result<TotpSetup> SecondStep::set_up(AccountId account, std::string_view username) {
    auto on = enabled(account);
    if (!on) {
        return std::move(on).problem();
    }
    if (on.value()) {
        return problem(ProblemKind::Conflict, std::string(texts::second_step_already_on));
    }
    std::vector<unsigned char> secret = new_totp_secret();
    std::string plain(secret.begin(), secret.end());
    const std::vector<unsigned char> sealed = m_box.seal(plain);
    sodium_memzero(plain.data(), plain.size());
    if (auto saved = m_store.save_totp_setup(account, sealed); !saved) {
        // The check above and this save are separate store calls, so another request may switch
        // the second step on in between; the store's Conflict then gets the same answer as the
        // check.
        if (saved.problem().kind == ProblemKind::Conflict) {
            return problem(ProblemKind::Conflict, std::string(texts::second_step_already_on));
        }
        return std::move(saved).problem();
    }
    TotpSetup setup;
    setup.secret = base32(secret);
    // Wiped only after base32 has read it; from here on the secret exists in clear just in the
    // setup that is returned.
    sodium_memzero(secret.data(), secret.size());
    setup.otpauth_uri = "otpauth://totp/";
    setup.otpauth_uri += issuer;
    setup.otpauth_uri += ':';
    // User names hold only letters, digits, '.', '_' and '-', none of which needs escaping.
    setup.otpauth_uri += username;
    setup.otpauth_uri += "?secret=" + setup.secret;
    setup.otpauth_uri += "&issuer=";
    setup.otpauth_uri += issuer;
    setup.otpauth_uri += "&algorithm=SHA1&digits=6&period=30";
    return setup;
}

Result<std::vector<std::string>> SecondStep::enable(AccountId account, std::string_view code) {
    auto state = m_store.find_totp(account);
    if (!state) {
        return std::move(state).problem();
    }
    if (!state.value() || state.value()->enabled) {
        return problem(ProblemKind::Conflict,
                       std::string(state.value() ? texts::second_step_already_on
                                                 : texts::second_step_not_set_up));
    }
    auto secret = secret_of(*state.value());
    if (!secret) {
        return std::move(secret).problem();
    }
    // The step whose code matched, not merely a yes: it goes to the store with enable_totp, so
    // that this first code counts as spent.
    const auto step = totp_matching_step(*secret, without_blanks(code), m_clock.now());
    sodium_memzero(secret->data(), secret->size());
    if (!step) {
        return problem(ProblemKind::Forbidden, std::string(texts::wrong_code));
    }
    std::vector<std::string> codes;
    std::vector<ContentDigest> digests;
    // The plain codes go back to the caller and their digests to the store, so this answer is the
    // one chance to see them.
    for (std::size_t index = 0; index < recovery_code_count; ++index) {
        codes.push_back(new_recovery_code());
        digests.push_back(recovery_digest(codes.back()));
    }
    if (auto enabled = m_store.enable_totp(account, *step, digests); !enabled) {
        if (enabled.problem().kind == ProblemKind::Conflict) {
            return problem(ProblemKind::Conflict, std::string(texts::second_step_already_on));
        }
        return std::move(enabled).problem();
    }
    return codes;
}

Result<bool> SecondStep::use_code(AccountId account, std::string_view code) {
    auto state = m_store.find_totp(account);
    if (!state) {
        return std::move(state).problem();
    }
    if (!state.value() || !state.value()->enabled) {
        return false;
    }
    const std::string typed = without_blanks(code);
    // Six digits are taken for an app code, anything else for a recovery code. The two cannot be
    // confused, since a recovery code has ten letters even without its hyphen. The code goes on as
    // typed, because recovery_digest drops blanks and hyphens itself.
    if (typed.size() != static_cast<std::size_t>(totp_digits) || !all_digits(typed)) {
        return m_store.use_recovery_code(account, recovery_digest(code));
    }
    auto secret = secret_of(*state.value());
    if (!secret) {
        return std::move(secret).problem();
    }
    const auto step = totp_matching_step(*secret, typed, m_clock.now());
    sodium_memzero(secret->data(), secret->size());
    if (!step) {
        return false;
    }
    // A matching code is not enough: the store decides whether its step is still unspent, so the
    // same code shown twice succeeds once.
    return m_store.use_totp_step(account, *step);
}

} // namespace halvorin::account
