#pragma once

// For the small programs that stand in for the client and the system's tools: their own
// arguments as the system splits them, and a line appended whole to a log file.

#include "platform/windows/utf16.h"
#include "platform/windows/windows_headers.h"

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

inline std::string json_string(const std::wstring& text) {
    std::string out = "\"";
    for (const char c : utf8_from_utf16(text)) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[byte >> 4U];
                out += hex[byte & 0x0FU];
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

inline std::string json_array(const std::vector<std::wstring>& texts) {
    std::string line = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        line += (i > 0 ? "," : "") + json_string(texts[i]);
    }
    return line + "]";
}

} // namespace halvorin::testing
