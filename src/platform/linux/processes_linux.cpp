#include "platform/linux/processes_linux.h"

#include "platform/diagnostics.h"
#include "platform/files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace halvorin {

namespace {

// 0 and the numbers above INT_MAX would reach kill() as "our process group" or "every process".
std::optional<pid_t> to_pid(std::uint32_t pid) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) {
        return std::nullopt;
    }
    return static_cast<pid_t>(pid);
}

// A zombie still answers kill(pid, 0), but its program has ended.
bool exists_and_not_zombie(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno != EPERM) {
        return false;
    }
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno != ENOENT;
    }
    std::array<char, 512> buffer{};
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    if (got <= 0) {
        return true;
    }
    // The state follows the command name, which is in parentheses and may itself hold ")".
    const std::string_view stat(buffer.data(), static_cast<std::size_t>(got));
    const auto name_end = stat.rfind(')');
    if (name_end == std::string_view::npos || name_end + 2 >= stat.size()) {
        return true;
    }
    const char state = stat[name_end + 2];
    return state != 'Z' && state != 'X';
}

constexpr auto poll_interval = std::chrono::milliseconds(2);

bool gone_within(pid_t pid, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (exists_and_not_zombie(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    return true;
}

// Blocks until the pidfd shows the end of its process, or the time is up.
void wait_for_end(int pidfd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        pollfd ended{.fd = pidfd, .events = POLLIN, .revents = 0};
        const int ready =
            ::poll(&ended, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        if (ready >= 0 || errno != EINTR) {
            return;
        }
    }
}

// A process that SIGKILL does not end at once is held in the system (an uninterruptible
// wait, a tracer that keeps it); waiting on would freeze whoever asked for the stop.
void report_left_behind(pid_t pid, std::chrono::milliseconds wait) {
    report_problem("client process " + std::to_string(pid) + " did not end within " +
                   std::to_string(wait.count()) + " ms of SIGKILL; no longer waiting for it");
}

class SpawnActions {
  public:
    SpawnActions() { m_error = ::posix_spawn_file_actions_init(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() {
        if (m_error == 0) {
            ::posix_spawn_file_actions_destroy(&m_actions);
        }
    }

    // The client is detached from us: no terminal, no pipes, none of our other descriptors.
    int detach_streams() {
        if (m_error != 0) {
            return m_error;
        }
        if (int error =
                ::posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0)) {
            return error;
        }
        if (int error =
                ::posix_spawn_file_actions_addopen(&m_actions, 1, "/dev/null", O_WRONLY, 0)) {
            return error;
        }
        if (int error = ::posix_spawn_file_actions_adddup2(&m_actions, 1, 2)) {
            return error;
        }
        return ::posix_spawn_file_actions_addclosefrom_np(&m_actions, 3);
    }
    const posix_spawn_file_actions_t* get() const { return &m_actions; }

  private:
    posix_spawn_file_actions_t m_actions{};
    int m_error = 0;
};

class SpawnAttributes {
  public:
    SpawnAttributes() { m_error = ::posix_spawnattr_init(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() {
        if (m_error == 0) {
            ::posix_spawnattr_destroy(&m_attributes);
        }
    }

    // Its own session, and none of the signal mask or ignored signals of our toolkit.
    int own_session() {
        if (m_error != 0) {
            return m_error;
        }
        sigset_t signals;
        sigemptyset(&signals);
        if (int error = ::posix_spawnattr_setsigmask(&m_attributes, &signals)) {
            return error;
        }
        sigfillset(&signals);
        if (int error = ::posix_spawnattr_setsigdefault(&m_attributes, &signals)) {
            return error;
        }
        return ::posix_spawnattr_setflags(
            &m_attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    const posix_spawnattr_t* get() const { return &m_attributes; }

  private:
    posix_spawnattr_t m_attributes{};
    int m_error = 0;
};

} // namespace

LinuxProcesses::LinuxProcesses(std::chrono::milliseconds kill_wait)
    : m_kill_wait(kill_wait), m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {}

LinuxProcesses::~LinuxProcesses() {
    reap_ended_children();
    for (const auto& [pid, pidfd] : m_children) {
        if (pidfd >= 0) {
            ::close(pidfd);
        }
    }
    if (m_epoll >= 0) {
        ::close(m_epoll);
    }
}

Result<std::uint32_t> LinuxProcesses::start(const std::filesystem::path& program,
                                            const std::vector<std::string>& arguments) {
    reap_ended_children();
    const std::string& path = program.native();
    // The C argument vector would cut such a text short.
    if (path.find('\0') != std::string::npos) {
        return fail(describe_os_error(EINVAL));
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments) {
        if (argument.find('\0') != std::string::npos) {
            return fail(describe_os_error(EINVAL));
        }
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    SpawnActions actions;
    SpawnAttributes attributes;
    if (int error = actions.detach_streams()) {
        return fail(describe_os_error(error));
    }
    if (int error = attributes.own_session()) {
        return fail(describe_os_error(error));
    }
    // glibc reports a failed exec (missing file, folder, no permission) through the result.
    pid_t pid = 0;
    if (int error = ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(),
                                  environ)) {
        return fail(describe_os_error(error));
    }
    watch(pid);
    return static_cast<std::uint32_t>(pid);
}

bool LinuxProcesses::is_running(std::uint32_t pid) {
    reap_ended_children();
    const auto process = to_pid(pid);
    if (!process) {
        return false;
    }
    if (m_children.contains(*process)) {
        return true;
    }
    if (m_reaped.contains(*process)) {
        return false;
    }
    return exists_and_not_zombie(*process);
}

ProcessEnd LinuxProcesses::end_of(std::uint32_t pid) {
    reap_ended_children();
    const auto process = to_pid(pid);
    if (!process) {
        return {};
    }
    const auto reaped = m_reaped.find(*process);
    return reaped != m_reaped.end() ? reaped->second : ProcessEnd{};
}

void LinuxProcesses::kill(std::uint32_t pid) {
    reap_ended_children();
    const auto process = to_pid(pid);
    if (!process || m_reaped.contains(*process)) {
        return;
    }
    if (!m_children.contains(*process)) {
        if (::kill(*process, SIGKILL) == 0 && !gone_within(*process, m_kill_wait)) {
            report_left_behind(*process, m_kill_wait);
        }
        return;
    }
    // A child of another user (a set-user-id client) refuses the signal and would never end.
    if (::kill(*process, SIGKILL) != 0) {
        return;
    }
    if (!reap_within_kill_wait(*process)) {
        report_left_behind(*process, m_kill_wait);
    }
}

bool LinuxProcesses::reap_within_kill_wait(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + m_kill_wait;
    if (const int pidfd = m_children.at(pid); pidfd >= 0) {
        wait_for_end(pidfd, deadline);
    }
    // An ended child that we cannot reap yet (its tracer has not) keeps its pidfd readable.
    for (;;) {
        reap_if_ended(pid);
        if (!m_children.contains(pid)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(poll_interval);
    }
}

void LinuxProcesses::watch(pid_t pid) {
    m_reaped.erase(pid);
    // The child cannot be reaped before we do, so its number still names it here.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = static_cast<std::uint64_t>(pid);
        if (m_epoll < 0 || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, pidfd, &event) != 0) {
            ::close(pidfd);
            pidfd = -1;
        }
    }
    if (pidfd < 0) {
        ++m_unwatched;
    }
    m_children[pid] = pidfd;
}

void LinuxProcesses::reap_ended_children() {
    if (m_children.size() > m_unwatched) {
        std::array<epoll_event, 64> events{};
        // A readable pidfd whose child cannot be reaped yet must not hold us in this loop.
        for (std::size_t round = 0; round <= m_children.size() / events.size(); ++round) {
            const int ready = ::epoll_wait(m_epoll, events.data(), events.size(), 0);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            for (int i = 0; i < ready; ++i) {
                reap_if_ended(static_cast<pid_t>(events[static_cast<std::size_t>(i)].data.u64));
            }
            if (ready < static_cast<int>(events.size())) {
                break;
            }
        }
    }
    if (m_unwatched > 0) {
        std::vector<pid_t> unwatched;
        for (const auto& [pid, pidfd] : m_children) {
            if (pidfd < 0) {
                unwatched.push_back(pid);
            }
        }
        for (const pid_t pid : unwatched) {
            reap_if_ended(pid);
        }
    }
}

void LinuxProcesses::reap_if_ended(pid_t pid) {
    pid_t result = 0;
    int status = 0;
    do {
        result = ::waitpid(pid, &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid) {
        if (WIFEXITED(status)) {
            forget(pid, {ProcessEnd::Kind::Exited, WEXITSTATUS(status)});
        } else {
            forget(pid, {ProcessEnd::Kind::Signalled, WTERMSIG(status)});
        }
    } else if (result < 0 && errno == ECHILD) {
        // The system reaped it for us, as it does while SIGCHLD is ignored, and kept its end.
        forget(pid, {});
    }
}

void LinuxProcesses::forget(pid_t pid, ProcessEnd end) {
    const auto child = m_children.find(pid);
    if (child == m_children.end()) {
        return;
    }
    if (child->second >= 0) {
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, child->second, nullptr);
        ::close(child->second);
    } else {
        --m_unwatched;
    }
    m_children.erase(child);
    m_reaped.insert_or_assign(pid, end);
}

} // namespace halvorin
