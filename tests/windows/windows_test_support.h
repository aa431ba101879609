#pragma once

#include "platform/windows/windows_headers.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace halvorin::testing {

// Sets an environment variable, which the processes we start inherit, for one scope.
class ScopedVariable {
  public:
    ScopedVariable(const wchar_t* name, const std::optional<std::wstring>& value) : m_name(name) {
        std::wstring old(32767, L'\0');
        const DWORD length = ::GetEnvironmentVariableW(name, old.data(), 32767);
        if (length > 0 && length < old.size()) {
            old.resize(length);
            m_old = old;
        }
        set(value);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() { set(m_old); }

    void set(const std::optional<std::wstring>& value) {
        ::SetEnvironmentVariableW(m_name, value ? value->c_str() : nullptr);
    }

  private:
    const wchar_t* m_name;
    std::optional<std::wstring> m_old;
};

// A file built with the tests, found beside the running test program.
inline std::filesystem::path beside_this_program(const wchar_t* name) {
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), 32768);
    path.resize(length);
    return std::filesystem::path(path).parent_path() / name;
}

inline bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Whether the process with this number has ended, asked of the system directly rather than
// of the tools under test.
inline bool has_ended(DWORD pid) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return true;
    }
    DWORD code = 0;
    const bool ended = !::GetExitCodeProcess(process, &code) || code != STILL_ACTIVE;
    ::CloseHandle(process);
    return ended;
}

inline void terminate(DWORD pid) {
    const HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (process != nullptr) {
        ::TerminateProcess(process, 1);
        ::WaitForSingleObject(process, 5000);
        ::CloseHandle(process);
    }
}

} // namespace halvorin::testing
