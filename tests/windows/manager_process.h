#pragma once

// halvorin-manager.exe as a child process under the stand-in WebView2 runtime, and the test's
// end of the stand-in's two files: the steps it appends and the log it reads back.

#include "platform/windows/windows_headers.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace halvorin::testing {

using nlohmann::json;

// Long enough for a program to start under Wine on a busy machine.
inline constexpr std::chrono::seconds patience{30};

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = patience);

enum class Runtime { StandIn, None };

class ManagerProcess {
  public:
    // Starts the program with the variables in `extra` added to this process's environment.
    ManagerProcess(const std::filesystem::path& folder, Runtime runtime,
                   const std::map<std::wstring, std::wstring>& extra = {});
    ManagerProcess(const ManagerProcess&) = delete;
    ManagerProcess& operator=(const ManagerProcess&) = delete;
    // Ends the program if a test left it running.
    ~ManagerProcess();

    DWORD pid() const { return m_process.dwProcessId; }
    // The system's error code when the program could not be started, else 0.
    DWORD start_error() const { return m_start_error; }
    // The exit status once the program has ended within the limit.
    std::optional<DWORD> wait_for_exit(std::chrono::milliseconds limit = patience);

    // Every line of the stand-in's log so far.
    std::vector<json> log() const;
    // The first line, from `from` on, that has this "event"; waits for it.
    std::optional<json> wait_for_event(const std::string& event, std::size_t from = 0);
    // Whether the page load that the shell's Navigate starts has finished.
    bool wait_until_loaded();
    // Appends one step for the stand-in and returns its number.
    int send(const json& step);
    // Waits until the stand-in has done that step; returns the step's lines, "done" left out,
    // or nothing when the step did not end within the limit.
    std::optional<std::vector<json>> wait_for_step(int number);
    std::optional<std::vector<json>> run(const json& step) { return wait_for_step(send(step)); }

  private:
    std::filesystem::path m_log;
    std::filesystem::path m_steps;
    int m_steps_written = 0;
    PROCESS_INFORMATION m_process{};
    DWORD m_start_error = 0;
};

// The lines of `lines` whose "event" is `event`.
std::vector<json> events_named(const std::vector<json>& lines, const std::string& event);

// Every line of a text file, read while another process may be appending.
std::vector<std::string> lines_of(const std::filesystem::path& file);

// The top-level windows of a process for which `wanted` holds.
std::vector<HWND> windows_of(DWORD pid, const std::function<bool(HWND)>& wanted);
std::wstring window_text(HWND window);
std::wstring class_name(HWND window);
// The texts of the window's controls, one after another.
std::wstring control_texts(HWND window);

// The processes whose parent is `parent` and whose program file is named `name`.
std::vector<DWORD> children_named(DWORD parent, const std::wstring& name);

// The Windows program runs under Wine, whose profile belongs to the throw-away prefix.
bool running_under_wine();

} // namespace halvorin::testing
