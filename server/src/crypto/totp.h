#pragma once

#include "core/clock.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvorin::account {

// Time-based one-time codes as authenticator apps make them (RFC 6238 over RFC 4226):
// HMAC-SHA-1, six digits, steps of 30 seconds from the epoch.
inline constexpr int totp_digits = 6;
inline constexpr std::int64_t totp_step_seconds = 30;
inline constexpr std::size_t totp_secret_bytes = 20;

std::int64_t totp_step_at(TimePoint moment);

// The code of one step, `digits` long with leading zeros (8 for the RFC's test vectors).
std::string totp_code(std::span<const unsigned char> secret, std::int64_t step,
                      int digits = totp_digits);

// The step, of the current one and one either side (a clock off by up to 30 seconds), whose
// code this is; nothing for any other text.
std::optional<std::int64_t> totp_matching_step(std::span<const unsigned char> secret,
                                               std::string_view code, TimePoint now);

std::vector<unsigned char> new_totp_secret();

// RFC 4648 Base32 without padding, as authenticator apps take secrets.
std::string base32(std::span<const unsigned char> bytes);

} // namespace halvorin::account
