/*
 * Starts a program on three pipes, talks to it line by line, and reads /proc to tell which
 * processes live. After the constructor has wired the pipes, ask writes a line and blocks until a
 * whole line comes back, keeping surplus bytes in m_buffer for the next ask or read_all_output.
 * The read_all functions block until nobody holds the writing end, so a child that reads its input
 * to the end needs close_input first. Waiting drains no pipe: a child that writes more than a pipe
 * holds must be read before wait.
 */
#include "blackbox/cli_process.h"

#include <cerrno>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace halvorin::testing {

namespace {

std::string read_fd(int fd) {
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

} // namespace

CliProcess::CliProcess(const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment) {
    int in[2];
    int out[2];
    int err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The child drops the original ends once the copies are made; if it kept in[1], it would hold
    // its own input open and never see the end of it.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // Names given by the caller replace inherited ones, so each name reaches the child once.
    for (const auto& [name, value] : environment) {
        variables[name] = value;
    }
    std::vector<std::string> env_texts;
    for (const auto& [name, value] : variables) {
        env_texts.push_back(name + "=" + value);
    }
    std::vector<char*> env_pointers;
    // Pointers are taken only once env_texts is complete, since a growing vector moves its
    // strings.
    for (auto& text : env_texts) {
        env_pointers.push_back(text.data());
    }
    env_pointers.push_back(nullptr);
    std::vector<std::string> argv_texts = arguments;
    std::vector<char*> argv_pointers;
    for (auto& text : argv_texts) {
        argv_pointers.push_back(text.data());
    }
    argv_pointers.push_back(nullptr);
    const int spawned = ::posix_spawn(&m_pid, argv_pointers[0], &actions, nullptr,
                                      argv_pointers.data(), env_pointers.data());
    // Our copies of the child's ends go as well: with out[1] open here, read_fd would never reach
    // end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    m_input = in[1];
    m_output = out[0];
    m_errors = err[0];
    if (spawned != 0) {
        throw std::runtime_error("cannot start halvorin-cli");
    }
}

CliProcess::~CliProcess() {
    // Input first: a child still waiting for a line would otherwise never end, and wait would
    // block.
    close_input();
    if (m_pid > 0) {
        wait();
    }
    for (int fd : {m_output, m_errors}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::string CliProcess::ask(const std::string& line) {
    const std::string sent = line + "\n";
    if (::write(m_input, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) {
        return "<write failed>";
    }
    for (;;) {
        // One read may bring "a", a newline and "b": "a" is returned and "b" stays in the buffer.
        const auto end = m_buffer.find('\n');
        if (end != std::string::npos) {
            std::string answer = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return answer;
        }
        char chunk[4096];
        const ssize_t got = ::read(m_output, chunk, sizeof chunk);
        if (got <= 0) {
            return "<no answer>";
        }
        m_buffer.append(chunk, static_cast<std::size_t>(got));
    }
}

void CliProcess::close_input() {
    if (m_input >= 0) {
        ::close(m_input);
        m_input = -1;
    }
}

int CliProcess::wait() {
    int status = 0;
    // A child ended by SIGKILL (9) gives 128 + 9 = 137. Clearing m_pid makes a second call return
    // -1 and keeps the destructor from waiting again.
    if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return -1;
}

std::string CliProcess::read_all_output() { return m_buffer + read_fd(m_output); }
std::string CliProcess::read_all_errors() { return read_fd(m_errors); }

bool process_alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return false;
    }
    // The program name stands in brackets and may hold ")" itself, so the last one counts; in "42
    // (a) b) S 1" the state S is two characters past it. A zombie counts as gone, though its
    // parent has not waited for it yet.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text)) {
            continue;
        }
        const auto close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        long ppid = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 &&
            ppid == parent && state != 'Z') {
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return children;
}

} // namespace halvorin::testing
