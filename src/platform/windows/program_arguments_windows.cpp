/*
 * Gives the program its arguments and its text output in UTF-8. The arguments come from the
 * system's UTF-16 command line; the two console functions change the state of the whole process.
 */
#include "platform/program_arguments.h"
#include "platform/windows/utf16.h"
#include "platform/windows/windows_headers.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

namespace halvorin {

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        // Only when the system cannot split the line: argv's bytes pass on unconverted.
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        arguments.push_back(utf8_from_utf16(wide[i]));
    }
    ::LocalFree(wide);
    return arguments;
}

void use_utf8_standard_output() {
    ::SetConsoleOutputCP(CP_UTF8);
    // Binary mode keeps the C runtime from writing "\n" as "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

void use_parent_console() {
    // A redirected stream already leads somewhere: to a file or a pipe.
    if (::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN) {
        return;
    }
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    // The C streams do not follow AttachConsole by themselves, so both are reopened on the
    // console.
    FILE* reopened = nullptr;
    _wfreopen_s(&reopened, L"CONOUT$", L"w", stdout);
    _wfreopen_s(&reopened, L"CONOUT$", L"w", stderr);
}

} // namespace halvorin
