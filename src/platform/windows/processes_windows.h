#pragma once

#include "platform/environment.h"
#include "platform/windows/handle.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace halvorin {

// Client processes on Windows, started without a console window and never waited for.
//
// Each process is watched through a handle: the one CreateProcessW gave us, or one opened on the
// first question about a process we did not start (the running copy). While we hold it the
// system gives its number to no other process, so an ended client is never mistaken for a new
// program, and how it ended stays known. Only a process that refuses every handle (an elevated
// client) is asked of the system's tasklist and ended by its taskkill, on a thread of ours, so
// that a slow tool never holds up the caller. Callers serialise the calls, as the manager's lock
// does.
class WindowsProcesses final : public ProcessControl {
  public:
    // The tools of the system folder, never of the program's own folder or the current one,
    // where a planted file of the same name could be waiting.
    WindowsProcesses();
    // Tools at the given paths, such as stand-ins that answer as the system's tools do.
    WindowsProcesses(std::filesystem::path tasklist, std::filesystem::path taskkill);
    WindowsProcesses(const WindowsProcesses&) = delete;
    WindowsProcesses& operator=(const WindowsProcesses&) = delete;
    // Stops the tools' thread, ending a tool that is still running.
    ~WindowsProcesses() override;

    Result<std::uint32_t> start(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments) override;
    // For a process without a handle: the tools' last answer, running until they have given one.
    bool is_running(std::uint32_t pid) override;
    // Through the handle: TerminateProcess, then a wait of at most five seconds for the end.
    void kill(std::uint32_t pid) override;
    // The exit status once a process with a handle has ended; Unknown otherwise.
    ProcessEnd end_of(std::uint32_t pid) override;
    void release(std::uint32_t pid) override;

  private:
    class ToolWatch;
    struct Watched {
        Handle process;
        bool can_wait = false;
        bool can_end = false;
    };

    // The process's handle, opened on first use; nullptr where none can be had.
    const Watched* watched(std::uint32_t pid);
    ToolWatch& tools();

    std::filesystem::path m_tasklist;
    std::filesystem::path m_taskkill;
    std::unordered_map<std::uint32_t, Watched> m_watched;
    // Those that refused every handle, watched through the tools until released.
    std::unordered_set<std::uint32_t> m_refused;
    // Started only once a process refuses every handle.
    std::unique_ptr<ToolWatch> m_tools;
};

} // namespace halvorin
