#pragma once

#include "platform/environment.h"

namespace halvorin {

// The running copy of the client is the owner of its main window, found by class and title
// ("RustDesk", else "Halvorin" of our own build); session windows are the visible top-level
// windows of that process.
class WindowsClientWindows final : public ClientWindows {
  public:
    std::optional<std::uint32_t> running_copy() override;
    std::optional<std::vector<ClientWindow>> open_windows(std::uint32_t pid) override;
    Result<void> close(std::uint64_t handle) override;
};

} // namespace halvorin
