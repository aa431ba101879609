// Answers as the system's tasklist does for `/FI "PID eq N" /NH`: the line of the process with
// that number while it runs, else a notice without digits. Any other call is refused as the
// tool refuses it. Each call is appended to the file named by HALVORIN_TOOL_LOG.

#include "program_arguments.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

std::optional<DWORD> process_number(const std::wstring& text) {
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    unsigned long long number = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<unsigned>(c - L'0');
    }
    if (number > 0xFFFFFFFFULL) {
        return std::nullopt;
    }
    return static_cast<DWORD>(number);
}

bool still_active(DWORD pid) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return false;
    }
    DWORD code = 0;
    const bool active = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return active;
}

} // namespace

int main() {
    using namespace halvorin::testing;
    const auto arguments = program_arguments();
    append_line(environment_variable(L"HALVORIN_TOOL_LOG"),
                "tasklist " + json_array(arguments) + "\n");
    const std::wstring prefix = L"PID eq ";
    std::optional<DWORD> pid;
    if (arguments.size() == 3 && arguments[0] == L"/FI" && arguments[2] == L"/NH" &&
        arguments[1].starts_with(prefix)) {
        pid = process_number(arguments[1].substr(prefix.size()));
    }
    if (!pid) {
        std::fputs("ERROR: Invalid argument/option.\n", stderr);
        return 1;
    }
    if (still_active(*pid)) {
        std::printf("\nhalvorin_fake_client.exe %12lu Console                    1     10,000 K\n",
                    static_cast<unsigned long>(*pid));
    } else {
        std::printf("INFO: No tasks are running which match the specified criteria.\n");
    }
    return 0;
}
