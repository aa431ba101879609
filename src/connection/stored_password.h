#pragma once

#include "platform/environment.h"
#include "platform/result.h"

#include <optional>
#include <string>

namespace halvorin {

// Marks a password that the saved list holds in protected form; any other text in an older
// file is the password itself.
inline constexpr std::string_view protected_password_marker = "halvorin-protected:";

struct LoadedPassword {
    std::optional<std::string> clear;
    // The stored text of a protected value that this user cannot unprotect.
    std::optional<std::string> unreadable;
};

LoadedPassword read_stored_password(SecretProtector& secrets,
                                    const std::optional<std::string>& stored);

Result<std::string> protect_password(SecretProtector& secrets, const std::string& clear);

} // namespace halvorin
