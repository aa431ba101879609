/*
 * Reads the test's step file as it grows and hands the steps to run_step one at a time. The first
 * queue_page_load starts a regular poll; from then on poll takes in new lines and, unless a step
 * is still running, starts the one at the front of the queue. The shared state has no locks, so
 * everything here has to run on the thread whose message loop does the polling.
 */
#include "steps.h"

#include "log.h"
#include "platform/windows/windows_headers.h"
#include "ui_thread.h"

#include <deque>

namespace halvorin::standin {

namespace {

struct Step {
    int number;
    nlohmann::json what;
};

std::wstring steps_path;
std::deque<Step> queued;
bool polling = false;
bool running = false;
// Bytes already taken from the file, including those that still wait in unfinished_line for their
// newline.
LONGLONG read_offset = 0;
std::string unfinished_line;
int lines_seen = 0;

// Whatever the test has appended since the last look; a line counts once it is whole.
void read_new_lines() {
    if (steps_path.empty()) {
        return;
    }
    // The sharing flags let the test go on appending while the file is open here; a file that does
    // not exist yet is tried again at the next poll.
    const HANDLE file = ::CreateFileW(steps_path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    LARGE_INTEGER offset{};
    offset.QuadPart = read_offset;
    // One poll reads at most this much; the offset moves on by what was read, and the rest comes
    // with the next poll.
    char buffer[65536];
    DWORD read = 0;
    if (::SetFilePointerEx(file, offset, nullptr, FILE_BEGIN) &&
        ::ReadFile(file, buffer, sizeof buffer, &read, nullptr)) {
        read_offset += read;
        unfinished_line.append(buffer, read);
    }
    ::CloseHandle(file);
    // After "A\nB\nC" two lines are queued and "C" stays until its newline arrives.
    for (std::size_t end; (end = unfinished_line.find('\n')) != std::string::npos;) {
        const std::string line = unfinished_line.substr(0, end);
        unfinished_line.erase(0, end + 1);
        nlohmann::json step = nlohmann::json::parse(line, nullptr, false);
        if (step.is_discarded() || !step.is_object()) {
            // A line that cannot be parsed still becomes a step, so that it takes its number and
            // later steps keep matching their lines in the file.
            step = {{"do", "unreadable"}, {"text", line}};
        }
        queued.push_back({++lines_seen, std::move(step)});
    }
}

void poll() {
    read_new_lines();
    if (running || queued.empty()) {
        return;
    }
    Step step = std::move(queued.front());
    queued.pop_front();
    // Set before the step runs: a handler that opens a dialog runs a message loop of its own, and
    // the timer would otherwise start the next step inside this one.
    running = true;
    set_current_step(step.number);
    const auto done = [] {
        record({{"event", "done"}});
        running = false;
    };
    // Nothing may unwind through the shell's message loop.
    try {
        run_step(step.what, done);
    } catch (const std::exception& error) {
        record({{"event", "step_failed"}, {"what", error.what()}});
        done();
    }
}

} // namespace

void read_steps_from(std::wstring path) {
    steps_path = std::move(path);
}

void queue_page_load(std::wstring uri) {
    // Number 0 keeps the load apart from the file's lines, which count from 1.
    queued.push_back({0, {{"do", "load"}, {"uri", utf8(uri)}}});
    // A later Navigate just adds to the queue, as the timer is already going.
    if (!polling) {
        polling = true;
        poll_regularly(&poll);
    }
}

} // namespace halvorin::standin
