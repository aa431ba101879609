/*
 * Makes and checks time-based one-time codes and the secrets behind them, keeping no state between
 * calls. totp_matching_step turns the time into a step, has totp_code compute the codes around it,
 * and returns the step that matched rather than a plain yes.
 */
#include "crypto/totp.h"

#include <array>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sodium.h>

namespace halvorin::account {

std::int64_t totp_step_at(TimePoint moment) {
    // Second 59 gives step 1; second -1 gives -((1 + 29) / 30) = -1, where plain division would
    // give 0.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
    // Floor division: a moment before the epoch is in a negative step.
    return seconds >= 0 ? seconds / totp_step_seconds
                        : -((-seconds + totp_step_seconds - 1) / totp_step_seconds);
}

// OpenSSL is already linked for TLS; libsodium has no SHA-1.
std::string totp_code(std::span<const unsigned char> secret, std::int64_t step, int digits) {
    // The step as eight bytes, most significant first, filled from the end: step 258 ends in the
    // bytes 1, 2.
    std::array<unsigned char, 8> counter{};
    auto value = static_cast<std::uint64_t>(step);
    for (std::size_t index = counter.size(); index-- > 0;) {
        counter[index] = static_cast<unsigned char>(value & 0xff);
        value >>= 8;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int length = 0;
    if (HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), counter.data(),
             counter.size(), mac.data(), &length) == nullptr ||
        length != 20) {
        // An empty code stands for failure; totp_matching_step compares sizes first, so it never
        // matches.
        return {};
    }
    // The offset is 0 to 15, so the four bytes read end at index 18 at most, inside the 20 of the
    // MAC. Masking the top bit keeps the number below 2^31.
    const std::size_t offset = mac[19] & 0x0f;
    std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                           (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                           (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
                           static_cast<std::uint32_t>(mac[offset + 3]);
    sodium_memzero(mac.data(), mac.size());
    std::uint32_t modulus = 1;
    for (int digit = 0; digit < digits; ++digit) {
        modulus *= 10;
    }
    // With six digits, 1234000042 leaves 42, which the loop below writes from the right over the
    // zeros as 000042.
    binary %= modulus;
    std::string code(static_cast<std::size_t>(digits), '0');
    for (std::size_t index = code.size(); index-- > 0;) {
        code[index] = static_cast<char>('0' + binary % 10);
        binary /= 10;
    }
    return code;
}

std::optional<std::int64_t> totp_matching_step(std::span<const unsigned char> secret,
                                               std::string_view code, TimePoint now) {
    if (code.size() != static_cast<std::size_t>(totp_digits)) {
        return std::nullopt;
    }
    const std::int64_t current = totp_step_at(now);
    std::optional<std::int64_t> found;
    // Every candidate is computed and compared in constant time, found or not.
    for (const std::int64_t step : {current - 1, current, current + 1}) {
        const std::string expected = totp_code(secret, step);
        if (expected.size() == code.size() &&
            sodium_memcmp(expected.data(), code.data(), code.size()) == 0 && !found) {
            found = step;
        }
    }
    return found;
}

std::vector<unsigned char> new_totp_secret() {
    std::vector<unsigned char> secret(totp_secret_bytes);
    randombytes_buf(secret.data(), secret.size());
    return secret;
}

std::string base32(std::span<const unsigned char> bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string text;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const unsigned char byte : bytes) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        // Whole groups of five bits go out from the top and the rest stay for the next byte. The
        // single byte 0xff gives 7, then its last three bits, filled up with zeros to 11100, give
        // 4.
        while (bits >= 5) {
            text += alphabet[(buffer >> (bits - 5)) & 0x1f];
            bits -= 5;
        }
    }
    if (bits > 0) {
        text += alphabet[(buffer << (5 - bits)) & 0x1f];
    }
    return text;
}

} // namespace halvorin::account
