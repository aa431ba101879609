#pragma once

#include "platform/environment.h"

namespace halvorin {

// Client processes on Linux: started without a shell in their own session.
class LinuxProcesses final : public ProcessControl {
public:
    Result<std::uint32_t> start(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments) override;
    bool is_running(std::uint32_t pid) override;
    void kill(std::uint32_t pid) override;
};

} // namespace halvorin
