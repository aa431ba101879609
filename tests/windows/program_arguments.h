#pragma once

// For the small programs that stand in for the client and the system's tools: their own
// arguments as the system splits them, and a line appended whole to a log file.

#include "platform/windows/utf16.h"
#include "platform/windows/windows_headers.h"

#include <nlohmann/json.hpp>
#include <shellapi.h>
#include <string>
#include <vector>

namespace halvorin::testing {

// The arguments after the program path, as CommandLineToArgvW splits our command line.
inline std::vector<std::wstring> program_arguments() {
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::wstring> arguments;
    for (int i = 1; split != nullptr && i < count; ++i) {
        arguments.emplace_back(split[i]);
    }
    ::LocalFree(split);
    return arguments;
}

inline std::wstring environment_variable(const wchar_t* name) {
    std::wstring value(32767, L'\0');
    const DWORD length =
        ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    value.resize(length < value.size() ? length : 0);
    return value;
}

// One write to a file opened for appending, so that programs running together never mix
// their lines.
inline void append_line(const std::wstring& log, const std::string& line) {
    if (log.empty()) {
        return;
    }
    const HANDLE file = ::CreateFileW(log.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::CloseHandle(file);
}

// The texts as one JSON array, in UTF-8.
inline std::string json_array(const std::vector<std::wstring>& texts) {
    std::vector<std::string> utf8;
    for (const std::wstring& text : texts) {
        utf8.push_back(utf8_from_utf16(text));
    }
    return nlohmann::json(utf8).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace halvorin::testing
