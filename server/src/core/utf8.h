#pragma once

#include <cstddef>
#include <string_view>

namespace halvorin::account {

// Characters as the operator counts them (code points), for texts already known to be UTF-8.
inline std::size_t count_characters(std::string_view utf8) {
    std::size_t count = 0;
    for (const char byte : utf8) {
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

} // namespace halvorin::account
