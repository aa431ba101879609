/*
 * Formats sixteen random bytes as UUID text, after fixing the bits that name its version and
 * variant.
 */
#include "connection/uuid.h"

#include <array>

namespace halvorin {

std::string make_uuid_v4(RandomSource& random) {
    std::array<std::uint8_t, 16> bytes{};
    random.fill(bytes);
    // Byte 6 keeps its low four bits and byte 8 its low six: 0xFF becomes 0x4F and 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0FU) | 0x40U);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3FU) | 0x80U);
    static constexpr std::string_view hex = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += hex[bytes[i] >> 4U];
        text += hex[bytes[i] & 0x0FU];
    }
    return text;
}

} // namespace halvorin
