#pragma once

#include "platform/environment.h"

namespace halvorin {

// The system's preferred cryptographic random generator.
class SystemRandom final : public RandomSource {
  public:
    void fill(std::span<std::uint8_t> bytes) override;
};

} // namespace halvorin
