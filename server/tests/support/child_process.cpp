/*
 * Starts a program with posix_spawn, sends its standard output to /dev/null and collects its
 * standard error through a pipe. Reading goes through a buffer that outlives each call, so text
 * after a newline waits for the next read_error_line. The wait method records when the child has
 * been reaped, and the destructor kills and reaps it only if that has not happened.
 */
#include "support/child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace halvorin::account::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& arguments) {
    int pipe_ends[2];
    // O_CLOEXEC keeps both pipe ends out of the child. The copy that dup2 makes on standard error
    // does not carry the flag, so that one stays open.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        // posix_spawn wants char* but does not change the texts. The pointers borrow from
        // arguments, which outlives the call.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // No PATH search takes place, so the first argument must be the program's path. Errors come
    // back as the return value, not through errno.
    const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent must give up its write end as well, or reading would never see the end of the
    // stream after the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    m_error_pipe = pipe_ends[0];
    // A constructor that throws gets no destructor call, so the read end is closed by hand.
    if (spawned != 0) {
        ::close(m_error_pipe);
        throw std::runtime_error("cannot start " + arguments.front());
    }
}

ChildProcess::~ChildProcess() {
    if (!m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    ::close(m_error_pipe);
}

std::optional<std::string> ChildProcess::read_error_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Buffered text is served before any waiting. With "a\nb" pending, this returns "a" and
        // keeps "b" until its newline arrives.
        if (const auto end = m_pending.find('\n'); end != std::string::npos) {
            std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd ready{m_error_pipe, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        char buffer[512];
        const ssize_t got = ::read(m_error_pipe, buffer, sizeof buffer);
        // At the end of the stream, a last piece without a newline stays in m_pending and is not
        // returned.
        if (got <= 0) {
            return std::nullopt;
        }
        m_pending.append(buffer, static_cast<std::size_t>(got));
    }
}

void ChildProcess::send_signal(int signal) {
    ::kill(m_pid, signal);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // Once reaped, the pid may be given to another process, so the destructor must not
            // signal it.
            m_reaped = true;
            // Death by a signal is reported as a shell does it: SIGKILL, number 9, gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

} // namespace halvorin::account::testing
