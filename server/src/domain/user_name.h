#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvorin::account {

struct UserName {
    // As the operator wrote it, blanks around it removed; shown back on every sign-in.
    std::string display;
    // Folded to lower case, so that "Kim" and "kim" are one account.
    std::string key;
};

// Three to 32 letters, digits, '.', '_' or '-' once the surrounding blanks are removed.
std::optional<UserName> parse_user_name(std::string_view raw);

} // namespace halvorin::account
