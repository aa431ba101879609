// Closes a program's top-level windows the way a window manager's close button does: a
// WM_DELETE_WINDOW request, which the program may answer by staying open. For the end-to-end
// tests, whose display has no window manager. Usage: halvorin_close_request PID
#include "platform/linux/client_windows_linux.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: halvorin_close_request PID\n", stderr);
        return 2;
    }
    const auto pid = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    halvorin::LinuxClientWindows windows;
    const auto open = windows.open_windows(pid);
    if (!open || open->empty()) {
        std::fprintf(stderr, "halvorin_close_request: process %s shows no window\n", argv[1]);
        return 1;
    }
    int status = 0;
    for (const auto& window : *open) {
        if (auto closed = windows.close(window.handle); !closed) {
            std::fprintf(stderr, "halvorin_close_request: %s\n", closed.error().c_str());
            status = 1;
        }
    }
    return status;
}
