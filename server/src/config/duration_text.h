#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace halvorin::account {

// "90", "90s", "15m", "12h" or "30d"; nothing for anything else, zero included.
std::optional<std::chrono::seconds> parse_duration(std::string_view text);

// A positive whole number, at most max.
std::optional<long long> parse_count(std::string_view text, long long max);

} // namespace halvorin::account
