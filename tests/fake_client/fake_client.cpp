// A stand-in for the remote-desktop client. It appends its arguments as one JSON array line to
// the file named by HALVORIN_FAKE_CLIENT_LOG, then exits at once when HALVORIN_FAKE_CLIENT_EXIT
// is "1", ends by a signal when HALVORIN_FAKE_CLIENT_CRASH is "1", and otherwise stays alive until
// it is killed.

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

void log_arguments(const char* log, int argc, char** argv) {
    // Ill-formed UTF-8 becomes U+FFFD, so that every line stays readable JSON.
    const std::string line =
        nlohmann::json(std::vector<std::string>(argv + 1, argv + argc))
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
        "\n";
    // One write to a file opened for appending, so that clients started together never mix
    // their lines.
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    if (::write(fd, line.data(), line.size()) < 0) {
        // The test that reads the log finds the line missing.
    }
    ::close(fd);
}

} // namespace

int main(int argc, char** argv) {
    if (const char* log = std::getenv("HALVORIN_FAKE_CLIENT_LOG"); log != nullptr && *log != '\0') {
        log_arguments(log, argc, argv);
    }
    if (const char* exit_now = std::getenv("HALVORIN_FAKE_CLIENT_EXIT");
        exit_now != nullptr && std::string_view(exit_now) == "1") {
        return 0;
    }
    // Ends the way a dropped session's client does: by a signal, not with a status.
    if (const char* crash = std::getenv("HALVORIN_FAKE_CLIENT_CRASH");
        crash != nullptr && std::string_view(crash) == "1") {
        ::signal(SIGTERM, SIG_DFL);
        ::raise(SIGTERM);
    }
    for (;;) {
        ::pause();
    }
}
