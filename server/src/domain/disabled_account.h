#pragma once

#include <string>
#include <string_view>

namespace halvorin::account {

// An account that the operator disabled keeps its password hash behind this mark, as a locked
// entry of a shadow file does: no password matches the marked hash, so anything that checks a
// password refuses it, and enabling the account takes the mark off again.
inline constexpr char disabled_mark = '!';

inline bool is_disabled_hash(std::string_view hash) {
    return !hash.empty() && hash.front() == disabled_mark;
}

inline std::string disabled_hash(const std::string& hash) {
    return is_disabled_hash(hash) ? hash : disabled_mark + hash;
}

inline std::string enabled_hash(const std::string& hash) {
    return is_disabled_hash(hash) ? hash.substr(1) : hash;
}

} // namespace halvorin::account
