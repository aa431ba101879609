#pragma once

#include "platform/environment.h"

namespace halvorin {

// The XDG locations of the user's folders, read from the environment and the user-dirs.dirs file
// on every call.
class LinuxFolders final : public Folders {
  public:
    std::optional<std::filesystem::path> roaming_app_data() const override;
    std::optional<std::filesystem::path> downloads() const override;
    std::optional<std::filesystem::path> desktop() const override;
    std::optional<std::filesystem::path> own_executable() const override;
};

} // namespace halvorin
