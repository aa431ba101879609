#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace halvorin::testing {

// halvorin-cli as a child process with its standard streams on pipes.
class CliProcess {
public:
    CliProcess(const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment);
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;
    ~CliProcess();

    // Sends one line and returns the one line that answers it.
    std::string ask(const std::string& line);
    void close_input();
    // Waits for the end; returns the exit status.
    int wait();
    std::string read_all_output();
    std::string read_all_errors();
    pid_t pid() const { return m_pid; }
    int output_descriptor() const { return m_output; }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    int m_errors = -1;
    std::string m_buffer;
};

// Process ids of the living (not zombie) children of `parent`.
std::vector<pid_t> children_of(pid_t parent);
bool process_alive(pid_t pid);

} // namespace halvorin::testing
