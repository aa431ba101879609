#pragma once

#include <cstdint>

namespace halvorin::account {

// Both stores number their tables alike and keep that number in a table of one row,
// schema_version, which each store creates and upgrades itself at start. Each number's tables
// are what that store needs: the PostgreSQL store also keeps the login throttle's counts and a
// version of each account's list, which one SQLite process keeps in memory.
inline constexpr std::int64_t current_schema_version = 5;

inline constexpr const char* newer_schema_text =
    "the database was made by a newer version of this service";

} // namespace halvorin::account
