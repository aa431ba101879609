/*
 * Fills caller-supplied buffers with libsodium's random bytes, aborting if libsodium cannot start.
 */
#pragma once

#include "platform/environment.h"

namespace halvorin {

class SodiumRandom final : public RandomSource {
public:
    void fill(std::span<std::uint8_t> bytes) override;
};

} // namespace halvorin
