#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace halvorin::account::testing {

// The real program as a child, with its standard error on a pipe.
class ChildProcess {
  public:
    explicit ChildProcess(const std::vector<std::string>& arguments);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills the child if it still runs.
    ~ChildProcess();

    // The next line of standard error, or nothing at its end or after the timeout.
    std::optional<std::string> read_error_line(std::chrono::milliseconds timeout);
    void send_signal(int signal);
    // The exit status, or nothing if the child still runs after the timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    int pid() const { return m_pid; }

  private:
    int m_pid = -1;
    int m_error_pipe = -1;
    std::string m_pending;
    bool m_reaped = false;
};

} // namespace halvorin::account::testing
