#pragma once

#include "platform/environment.h"

#include <chrono>
#include <sys/types.h>
#include <unordered_map>

namespace halvorin {

// Client processes on Linux: started without a shell in their own session. Each call first reaps
// those of our own children that have ended, one process id at a time: waitpid(-1) would steal
// the children of the window toolkit. Callers serialise the calls, as the manager's lock does.
class LinuxProcesses final : public ProcessControl {
  public:
    // kill() waits this long for a process to end; one held in the system longer is reported
    // on standard error and left behind (a child of ours is still reaped once it ends).
    explicit LinuxProcesses(std::chrono::milliseconds kill_wait = std::chrono::seconds(5));
    LinuxProcesses(const LinuxProcesses&) = delete;
    LinuxProcesses& operator=(const LinuxProcesses&) = delete;
    ~LinuxProcesses() override;

    Result<std::uint32_t> start(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments) override;
    bool is_running(std::uint32_t pid) override;
    void kill(std::uint32_t pid) override;
    ProcessEnd end_of(std::uint32_t pid) override;

  private:
    void watch(pid_t pid);
    void reap_ended_children();
    void reap_if_ended(pid_t pid);
    bool reap_within_kill_wait(pid_t pid);
    void forget(pid_t pid, ProcessEnd end);

    std::chrono::milliseconds m_kill_wait;
    // Ended children make their pidfds readable, so one epoll_wait finds them all.
    int m_epoll = -1;
    // Our children not yet reaped, each with its pidfd, or -1 where none could be opened.
    std::unordered_map<pid_t, int> m_children;
    std::size_t m_unwatched = 0;
    // Their numbers may since belong to other programs, which must never be signalled.
    std::unordered_map<pid_t, ProcessEnd> m_reaped;
};

} // namespace halvorin
