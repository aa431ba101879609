// Answers as the system's taskkill does for `/PID N /F`: it ends the process with that number.
// Any other call is refused as the tool refuses it. Each call is appended to the file named by
// HALVORIN_TOOL_LOG once the process has been ended, after waiting HALVORIN_TOOL_DELAY_MS.

#include "program_arguments.h"

#include <cstdio>
#include <string>

int main() {
    using namespace halvorin::testing;
    const auto arguments = program_arguments();
    if (const auto delay = environment_variable(L"HALVORIN_TOOL_DELAY_MS"); !delay.empty()) {
        ::Sleep(static_cast<DWORD>(std::stoul(delay)));
    }
    int status = 1;
    if (arguments.size() == 3 && arguments[0] == L"/PID" && arguments[2] == L"/F" &&
        !arguments[1].empty() &&
        arguments[1].find_first_not_of(L"0123456789") == std::wstring::npos &&
        arguments[1].size() <= 10) {
        const auto pid = static_cast<DWORD>(std::stoull(arguments[1]));
        const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid);
        if (process != nullptr && ::TerminateProcess(process, 1)) {
            std::printf("SUCCESS: The process with PID %lu has been terminated.\n",
                        static_cast<unsigned long>(pid));
            status = 0;
        } else {
            std::fprintf(stderr, "ERROR: The process \"%lu\" not found.\n",
                         static_cast<unsigned long>(pid));
            status = 128;
        }
        if (process != nullptr) {
            ::CloseHandle(process);
        }
    } else {
        std::fputs("ERROR: Invalid argument/option.\n", stderr);
    }
    append_line(environment_variable(L"HALVORIN_TOOL_LOG"),
                "taskkill " + json_array(arguments) + "\n");
    return status;
}
