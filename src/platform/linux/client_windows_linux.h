#pragma once

#include "platform/environment.h"

namespace halvorin {

// The running copy of the client is the owner of its name on the session bus; windows are those
// of the X display. Each call connects afresh, so a bus or a display that comes or goes later
// is seen; none of them ever starts a bus.
class LinuxClientWindows final : public ClientWindows {
  public:
    std::optional<std::uint32_t> running_copy() override;
    std::optional<std::vector<ClientWindow>> open_windows(std::uint32_t pid) override;
    Result<void> close(std::uint64_t handle) override;
};

} // namespace halvorin
