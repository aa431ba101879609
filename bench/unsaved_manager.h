#pragma once

#include "lib/dispatch.h"

#include <memory>

namespace halvorin::bench {

// No folders at all: nothing is loaded or saved, so a benchmark measures the list in memory.
class NoFolders final : public Folders {
  public:
    std::optional<std::filesystem::path> roaming_app_data() const override { return std::nullopt; }
    std::optional<std::filesystem::path> downloads() const override { return std::nullopt; }
    std::optional<std::filesystem::path> desktop() const override { return std::nullopt; }
    std::optional<std::filesystem::path> own_executable() const override { return std::nullopt; }
};

inline Environment unsaved_environment() {
    return Environment{
        .folders = std::make_shared<NoFolders>(),
        .clock = Environment::system().clock,
        .random = Environment::system().random,
        .secrets = Environment::system().secrets,
        .processes = Environment::system().processes,
        .client_windows = nullptr,
    };
}

} // namespace halvorin::bench
