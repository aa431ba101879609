/*
 * Declares the Linux implementation of Clock, which holds no state.
 */
#pragma once

#include "platform/environment.h"

namespace halvorin {

class LinuxClock final : public Clock {
public:
    LocalDateTime now_local() const override;
    std::chrono::milliseconds steady() const override;
};

} // namespace halvorin
