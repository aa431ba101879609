#include "platform/linux/folders_linux.h"

#include <cstdlib>
#include <system_error>

namespace halvorin {

namespace {

std::optional<std::filesystem::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0' || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

} // namespace

std::optional<std::filesystem::path> LinuxFolders::roaming_app_data() const {
    if (auto config = absolute_variable("XDG_CONFIG_HOME")) {
        return config;
    }
    if (auto home = absolute_variable("HOME")) {
        return *home / ".config";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> LinuxFolders::downloads() const {
    if (auto home = absolute_variable("HOME")) {
        return *home / "Downloads";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> LinuxFolders::desktop() const {
    if (auto home = absolute_variable("HOME")) {
        return *home / "Desktop";
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> LinuxFolders::own_executable() const {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return path;
}

} // namespace halvorin
