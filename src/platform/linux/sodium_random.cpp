#include "platform/linux/sodium_random.h"

#include <cstdlib>
#include <sodium.h>

namespace halvorin {

void SodiumRandom::fill(std::span<std::uint8_t> bytes) {
    // sodium_init is idempotent and thread-safe; it picks the system's random source.
    if (sodium_init() < 0) {
        std::abort();
    }
    randombytes_buf(bytes.data(), bytes.size());
}

} // namespace halvorin
