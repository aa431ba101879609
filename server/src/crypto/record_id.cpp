/*
 * Formats 16 random bytes as 32 hex digits and four hyphens, after fixing the six bits that a
 * version-4 UUID prescribes.
 */
#include "crypto/record_id.h"

#include <array>
#include <sodium.h>

namespace halvorin::account {

std::string new_record_id() {
    std::array<unsigned char, 16> raw{};
    randombytes_buf(raw.data(), raw.size());
    // The high digit becomes 4: 0xab turns into 0x4b.
    raw[6] = static_cast<unsigned char>((raw[6] & 0x0f) | 0x40);
    // The top two bits become 10, so this digit is 8, 9, a or b.
    raw[8] = static_cast<unsigned char>((raw[8] & 0x3f) | 0x80);
    constexpr char digits[] = "0123456789abcdef";
    std::string id;
    id.reserve(36);
    for (std::size_t index = 0; index < raw.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10) {
            id += '-';
        }
        id += digits[raw[index] >> 4];
        id += digits[raw[index] & 0x0f];
    }
    return id;
}

} // namespace halvorin::account
