/*
 * Converts bytes to padded base64 text and back. Both directions go through a 24-bit group that
 * stands for three bytes or four characters. The decoder accepts only what the encoder would
 * write: line breaks, missing padding or stray bits make it return nothing. Its table is computed
 * from the encoder's alphabet at compile time, so the two cannot drift apart.
 */
#include "platform/windows/base64.h"

#include <array>
#include <cstdint>

namespace halvorin {

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decoding_table() {
    std::array<std::int8_t, 256> table{};
    // -1 marks characters outside the alphabet, "=" among them, which is why the elements are
    // signed; the largest real value, 63, still fits.
    table.fill(-1);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr auto values = decoding_table();

} // namespace

std::string base64_encode(std::string_view bytes) {
    std::string text;
    // Rounds up to whole groups: 4 bytes reserve 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t left = bytes.size() - at;
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]))
                              << 16U;
        // Absent bytes stay zero in the group. A lone "A" (0x41) gives 0x410000, whose first two
        // six-bit parts are both 16, so the text is "QQ==".
        if (left > 1) {
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8U;
        }
        if (left > 2) {
            group |= static_cast<unsigned char>(bytes[at + 2]);
        }
        text += alphabet[(group >> 18U) & 0x3FU];
        text += alphabet[(group >> 12U) & 0x3FU];
        text += left > 1 ? alphabet[(group >> 6U) & 0x3FU] : '=';
        text += left > 2 ? alphabet[group & 0x3FU] : '=';
    }
    return text;
}

std::optional<std::string> base64_decode(std::string_view text) {
    // Empty text passes and decodes to an empty string, not to nullopt.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        // Padding counts only in the last group, 1 for "QUI=" and 2 for "QQ=="; an "=" anywhere
        // else is looked up below and refused.
        const std::size_t padding = !last                 ? 0
                                    : text[at + 3] != '=' ? 0
                                    : text[at + 2] != '=' ? 1
                                                          : 2;
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const std::int8_t value =
                i >= 4 - padding ? 0 : values[static_cast<unsigned char>(text[at + i])];
            if (value < 0) {
                return std::nullopt;
            }
            group = (group << 6U) | static_cast<std::uint32_t>(value);
        }
        // Bits below the last whole byte must be zero, or two texts would give the same bytes.
        if ((padding == 1 && (group & 0xFFU) != 0) || (padding == 2 && (group & 0xFFFFU) != 0)) {
            // "QR==" ends here: its group is 0x411000, while "QQ==" gives 0x410000 and passes.
            return std::nullopt;
        }
        bytes += static_cast<char>((group >> 16U) & 0xFFU);
        // Each padding character stands for one byte less, so two of them leave only the top byte.
        if (padding < 2) {
            bytes += static_cast<char>((group >> 8U) & 0xFFU);
        }
        if (padding < 1) {
            bytes += static_cast<char>(group & 0xFFU);
        }
    }
    return bytes;
}

} // namespace halvorin
