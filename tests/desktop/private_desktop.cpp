/*
 * Starts and reaps the programs that desktop tests need, and builds a private X display and
 * session bus from them. PrivateDesktop first looks for both programs on the PATH, starts each
 * with a pipe as descriptor 3, and reads the display number or bus address from it. The
 * environment is changed only after both have reported; until then a failure leaves a text in
 * m_missing, which makes ready() false. Programs started afterwards inherit the new values through
 * environ.
 */
#include "desktop/private_desktop.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace halvorin::testing {

namespace {

// Must match the 3 in the -displayfd and --print-address arguments below.
constexpr int report_descriptor = 3;

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "";
    // For "/usr/bin:/bin" the first round tries /usr/bin and leaves "/bin"; the second finds no
    // colon, tries the whole rest and ends the loop. An unset PATH gives no rounds and so false.
    while (!rest.empty()) {
        const auto end = rest.find(':');
        const std::filesystem::path folder(rest.substr(0, end));
        if (::access((folder / program).c_str(), X_OK) == 0) {
            return true;
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return false;
}

// The first line the program writes on its report pipe, or nothing within a few seconds.
std::optional<std::string> first_line(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
        // Short slices let the deadline be checked again; a timeout and an interrupted poll are
        // both retried.
        if (::poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        // End of file arrives here when the program ends without a full line, so a failed start
        // does not use up the ten seconds.
        if (::read(fd, &c, 1) != 1) {
            return std::nullopt;
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
    return std::nullopt;
}

} // namespace

// The first argument is the program, looked up on the PATH, so the list must not be empty. Input
// comes from /dev/null and both outputs go there.
std::optional<Child> Child::start(const std::vector<std::string>& arguments, int report_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (report_fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, report_fd, report_descriptor);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        return std::nullopt;
    }
    return Child(pid);
}

// A pid of -1 means that nothing is owned, so the moved-from object's destructor does nothing.
Child::Child(Child&& other) noexcept : m_pid(std::exchange(other.m_pid, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The program held so far is ended first, or nobody would be left to reap it.
        stop();
        m_pid = std::exchange(other.m_pid, -1);
    }
    return *this;
}

Child::~Child() {
    stop();
}

std::optional<int> Child::wait() {
    if (m_pid <= 0) {
        return std::nullopt;
    }
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may be given to another process, so it is forgotten and a later stop()
    // cannot signal it.
    m_pid = -1;
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

// Blocks until the program has ended, with no time limit, so it relies on SIGTERM ending it.
void Child::stop() {
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

PrivateDesktop::PrivateDesktop() {
    for (const char* program : {"Xvfb", "dbus-daemon"}) {
        if (!on_path(program)) {
            m_missing += m_missing.empty() ? program : std::string(" and ") + program;
        }
    }
    if (!m_missing.empty()) {
        m_missing += " not found (scripts/setup installs them)";
        return;
    }
    // Each reports on a pipe: Xvfb its display number, dbus-daemon the bus's address.
    const auto start_reporting = [](const std::vector<std::string>& arguments,
                                    std::optional<Child>& child) -> std::optional<std::string> {
        int ends[2];
        // Close-on-exec keeps the pipe's own ends out of started programs; only the duplicate made
        // for descriptor 3 stays open there.
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return std::nullopt;
        }
        // This process's write end is closed right after the start; while it stayed open, the
        // reader would never see end of file.
        child = Child::start(arguments, ends[1]);
        ::close(ends[1]);
        std::optional<std::string> line = child ? first_line(ends[0]) : std::nullopt;
        ::close(ends[0]);
        return line;
    };
    // With -displayfd the server picks a free display number itself, and -noreset keeps it from
    // resetting when its last client disconnects.
    const auto display = start_reporting(
        {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
        m_display);
    // Without forking, the daemon stays the direct child, so its Child can stop and reap it.
    const auto bus = start_reporting(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"}, m_bus);
    if (!display || !bus) {
        m_missing = !display ? "Xvfb did not start" : "dbus-daemon did not start";
        return;
    }
    const std::string display_name = ":" + *display;
    // A reported "99" becomes ":99". These variables are the last members, so they are destroyed
    // before the bus and display are stopped.
    m_variables.push_back(std::make_unique<ScopedVariable>("DISPLAY", display_name.c_str()));
    m_variables.push_back(
        std::make_unique<ScopedVariable>("DBUS_SESSION_BUS_ADDRESS", bus->c_str()));
    m_variables.push_back(std::make_unique<ScopedVariable>("WAYLAND_DISPLAY", nullptr));
}

// The condition is tested before the time, so it runs at least once even with a limit of zero.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace halvorin::testing
