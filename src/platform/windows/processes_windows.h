#pragma once

#include "platform/environment.h"

namespace halvorin {

// Client processes on Windows, started without a console window and never waited for. Whether a
// process runs, and ending it, are asked of the system's tasklist and taskkill, which are
// waited for.
class WindowsProcesses final : public ProcessControl {
  public:
    // The tools of the system folder, never of the program's own folder or the current one,
    // where a planted file of the same name could be waiting.
    WindowsProcesses();
    // Tools at the given paths, such as stand-ins that answer as the system's tools do.
    WindowsProcesses(std::filesystem::path tasklist, std::filesystem::path taskkill);

    Result<std::uint32_t> start(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments) override;
    bool is_running(std::uint32_t pid) override;
    void kill(std::uint32_t pid) override;
    // Unknown: no handle of the client is kept. Its windows can always be listed here, so how
    // a client ended never decides what became of its session.
    ProcessEnd end_of(std::uint32_t) override { return {}; }

  private:
    std::filesystem::path m_tasklist;
    std::filesystem::path m_taskkill;
};

} // namespace halvorin
