#include "platform/linux/processes_linux.h"

namespace halvorin {

Result<std::uint32_t> LinuxProcesses::start(const std::filesystem::path& /*program*/,
                                            const std::vector<std::string>& /*arguments*/) {
    return fail("not built yet");
}

bool LinuxProcesses::is_running(std::uint32_t /*pid*/) { return false; }

void LinuxProcesses::kill(std::uint32_t /*pid*/) {}

} // namespace halvorin
