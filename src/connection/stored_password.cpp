/*
 * Translates a saved password between its stored and its clear form, the marker in front telling a
 * protected text from a plain one.
 */
#include "connection/stored_password.h"

namespace halvorin {

LoadedPassword read_stored_password(SecretProtector& secrets,
                                    const std::optional<std::string>& stored) {
    if (!stored || !stored->starts_with(protected_password_marker)) {
        return LoadedPassword{stored, std::nullopt};
    }
    auto clear = secrets.unprotect(std::string_view(*stored).substr(protected_password_marker.size()));
    if (!clear) {
        // The stored text goes back whole, marker included, apart from the clear password, so the
        // caller still has it.
        return LoadedPassword{std::nullopt, stored};
    }
    return LoadedPassword{std::move(*clear), std::nullopt};
}

Result<std::string> protect_password(SecretProtector& secrets, const std::string& clear) {
    auto sealed = secrets.protect(clear);
    if (!sealed) {
        return fail(sealed.error());
    }
    return std::string(protected_password_marker) + *sealed;
}

} // namespace halvorin
