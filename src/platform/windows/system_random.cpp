#include "platform/windows/system_random.h"

#include "platform/windows/windows_headers.h"

#include <algorithm>
#include <bcrypt.h>
#include <cstdlib>

namespace halvorin {

void SystemRandom::fill(std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const std::size_t size = std::min<std::size_t>(bytes.size(), 1U << 30U);
        // Ids made from anything less than this source would not be unique: better to stop.
        if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(size),
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            std::abort();
        }
        bytes = bytes.subspan(size);
    }
}

} // namespace halvorin
