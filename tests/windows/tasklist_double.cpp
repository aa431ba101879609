// Answers as the system's tasklist does for `/NH /FO CSV`: one line per running process,
// "image","pid","session","number","memory". Any other call is refused as the tool refuses it.
// Each call is appended to the file named by HALVORIN_TOOL_LOG as it starts; the file named by
// HALVORIN_TASKLIST_RUNS holds the number of runs so far, counted as each starts; and
// HALVORIN_TASKLIST_DELAY_MS makes it wait that long before it answers, as a loaded system's
// tool may.

#include "program_arguments.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <tlhelp32.h>

namespace {

// Counted under the file's opening for writing, which runs side by side take in turn; a reader
// sees the old number or the new one, which is never shorter.
void count_run(const std::wstring& file) {
    if (file.empty()) {
        return;
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const HANDLE counter =
            ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (counter == INVALID_HANDLE_VALUE) {
            ::Sleep(5);
            continue;
        }
        char text[32] = {};
        DWORD got = 0;
        ::ReadFile(counter, text, sizeof(text) - 1, &got, nullptr);
        const std::string runs = std::to_string(std::strtoul(text, nullptr, 10) + 1);
        ::SetFilePointer(counter, 0, nullptr, FILE_BEGIN);
        DWORD written = 0;
        ::WriteFile(counter, runs.data(), static_cast<DWORD>(runs.size()), &written, nullptr);
        ::CloseHandle(counter);
        return;
    }
}

// Read from the system's list of processes, which needs no handle of any of them: a process
// that refuses us is listed as the system's tool lists it.
bool print_processes() {
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return false;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        const std::string image = halvorin::utf8_from_utf16(entry.szExeFile);
        std::printf("\"%s\",\"%lu\",\"Console\",\"1\",\"10,000 K\"\n", image.c_str(),
                    static_cast<unsigned long>(entry.th32ProcessID));
    }
    ::CloseHandle(snapshot);
    return true;
}

} // namespace

int main() {
    using namespace halvorin::testing;
    const auto arguments = program_arguments();
    append_line(environment_variable(L"HALVORIN_TOOL_LOG"),
                "tasklist " + json_array(arguments) + "\n");
    count_run(environment_variable(L"HALVORIN_TASKLIST_RUNS"));
    if (const auto delay = environment_variable(L"HALVORIN_TASKLIST_DELAY_MS"); !delay.empty()) {
        ::Sleep(static_cast<DWORD>(std::stoul(delay)));
    }
    if (arguments != std::vector<std::wstring>{L"/NH", L"/FO", L"CSV"}) {
        std::fputs("ERROR: Invalid argument/option.\n", stderr);
        return 1;
    }
    return print_processes() ? 0 : 1;
}
