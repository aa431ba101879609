#pragma once

#include "platform/environment.h"

namespace halvorin {

// The shell's known folders and the path of our own executable, asked for on every call.
class WindowsFolders final : public Folders {
  public:
    std::optional<std::filesystem::path> roaming_app_data() const override;
    std::optional<std::filesystem::path> downloads() const override;
    std::optional<std::filesystem::path> desktop() const override;
    std::optional<std::filesystem::path> own_executable() const override;
};

} // namespace halvorin
