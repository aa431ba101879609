#include "manager_process.h"

#include "support/test_environment.h"
#include "windows_test_support.h"

#include <algorithm>
#include <cwctype>
#include <thread>
#include <tlhelp32.h>

namespace halvorin::testing {

namespace fs = std::filesystem;

namespace {

// An empty value for this name makes environment_block remove it, so with Runtime::None a value
// set on the machine does not reach the program.
constexpr const wchar_t* runtime_variable = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// Windows compares variable and file names without regard to case, so both are brought to one form
// here before they are compared.
std::wstring upper(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    return text;
}

// This process's variables with `changes` applied (an empty value removes one), sorted by
// name as the system expects, ready for CreateProcessW.
std::wstring environment_block(const std::map<std::wstring, std::wstring>& changes) {
    // With upper-case keys a change to "Path" replaces an inherited "PATH" instead of adding a
    // second entry, and the map's order gives the sorting.
    std::map<std::wstring, std::wstring> variables; // upper-case name -> "Name=value"
    wchar_t* strings = ::GetEnvironmentStringsW();
    // The system's block is a row of zero-terminated strings ended by an empty one, so each jump
    // is the length plus one.
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring text(entry);
        // Entries such as "=C:=C:\..." keep the current folder of each drive.
        const auto equals = text.find(L'=', 1);
        // For "=C:=C:\x" the search from index 1 finds index 3 and the name is "=C:". A search
        // from 0 would give an empty name, and the entries of all drives would overwrite each
        // other.
        if (equals != std::wstring::npos) {
            variables[upper(text.substr(0, equals))] = text;
        }
    }
    ::FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : changes) {
        if (value.empty()) {
            variables.erase(upper(name));
        } else {
            // The name is written as the caller spelled it; the upper-case form serves as the key
            // alone.
            variables[upper(name)] = name + L"=" + value;
        }
    }
    std::wstring block;
    for (const auto& [name, entry] : variables) {
        block += entry;
        block += L'\0';
    }
    // The extra zero ends the block: "A=1" and "B=2" become A=1, zero, B=2, zero, zero.
    block += L'\0';
    return block;
}

} // namespace

// Tries the condition at least once, even with a limit of zero. The clock is looked at between
// tries, so a slow condition can run past the limit.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A failed start does not throw: it leaves the system's code in m_start_error, and the test has to
// look at it. The child's current folder is `folder`, which must exist.
ManagerProcess::ManagerProcess(const fs::path& folder, Runtime runtime,
                               const std::map<std::wstring, std::wstring>& extra)
    : m_log(folder / "standin.log"), m_steps(folder / "standin.steps") {
    // A test may start the program more than once: each run reads and writes its own lines.
    std::filesystem::remove(m_log);
    write_text(m_steps, "");
    std::map<std::wstring, std::wstring> changes = extra;
    // These three are set after the copy of `extra`, so they win over entries of the same name
    // there.
    changes[runtime_variable] =
        runtime == Runtime::StandIn ? beside_this_program(L"webview2-standin").native() : L"";
    changes[L"HALVORIN_WEBVIEW2_STANDIN_LOG"] = m_log.native();
    changes[L"HALVORIN_WEBVIEW2_STANDIN_STEPS"] = m_steps.native();
    std::wstring block = environment_block(changes);

    // Resolves the ".." parts without requiring that the file exists, so a missing program shows
    // up as CreateProcessW's error and not as an exception.
    const fs::path program =
        fs::weakly_canonical(beside_this_program(L"") / fs::path(HALVORIN_MANAGER_FROM_TESTS));
    // CreateProcessW may write into this buffer, so it cannot be const. The quotes keep a path
    // with spaces together as the first argument.
    std::wstring command_line = L"\"" + program.native() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                          CREATE_UNICODE_ENVIRONMENT, block.data(), folder.c_str(), &startup,
                          &m_process)) {
        // Read before any other call can overwrite the thread's last error.
        m_start_error = ::GetLastError();
        // A null process handle is the mark of "not started" that the destructor and wait_for_exit
        // test for.
        m_process = {};
    }
}

ManagerProcess::~ManagerProcess() {
    if (m_process.hProcess == nullptr) {
        return;
    }
    // A wait of zero only asks whether the program still runs. TerminateProcess returns before the
    // process is gone, hence the second wait of up to five seconds.
    if (::WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(m_process.hProcess, 1);
        ::WaitForSingleObject(m_process.hProcess, 5000);
    }
    ::CloseHandle(m_process.hThread);
    ::CloseHandle(m_process.hProcess);
}

std::optional<DWORD> ManagerProcess::wait_for_exit(std::chrono::milliseconds limit) {
    // A program that was not started and one that is still running at the limit both give nothing.
    // The handle stays open afterwards, so the status can be asked for again.
    if (m_process.hProcess == nullptr ||
        ::WaitForSingleObject(m_process.hProcess, static_cast<DWORD>(limit.count())) !=
            WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD status = 0;
    ::GetExitCodeProcess(m_process.hProcess, &status);
    return status;
}

std::vector<json> ManagerProcess::log() const {
    std::vector<json> lines;
    for (const std::string& line : lines_of(m_log)) {
        // With exceptions turned off, a malformed line becomes a discarded value that keeps its
        // place, so indexes here match lines in the file.
        lines.push_back(json::parse(line, nullptr, false));
    }
    return lines;
}

// `from` is an index into log(). Taking log().size() before an action and passing it here skips
// older events of the same name.
std::optional<json> ManagerProcess::wait_for_event(const std::string& event, std::size_t from) {
    std::optional<json> found;
    wait_until([&] {
        const auto lines = log();
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (lines[i].value("event", "") == event) {
                found = lines[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

bool ManagerProcess::wait_until_loaded() {
    return wait_until([&] {
        const auto lines = log();
        // send() numbers its steps from 1, so step 0 cannot be confused with a step that a test
        // sent.
        return std::any_of(lines.begin(), lines.end(), [](const json& line) {
            return line.value("event", "") == "done" && line.value("step", -1) == 0;
        });
    });
}

int ManagerProcess::send(const json& step) {
    // One write of the whole line: the stand-in may read the file at any moment.
    const std::string line = step.dump() + "\n";
    // FILE_APPEND_DATA puts the write at the end of the file, and the sharing flags let the reader
    // keep it open. OPEN_EXISTING relies on the constructor having created the file.
    const HANDLE file =
        ::CreateFileW(m_steps.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::CloseHandle(file);
    // The first step gets 1, the second 2, the same as their line numbers in the file.
    return ++m_steps_written;
}

std::optional<std::vector<json>> ManagerProcess::wait_for_step(int number) {
    std::vector<json> of_step;
    const bool done = wait_until([&] {
        // Each try reads the log from its start, so lines gathered by the try before would
        // otherwise appear twice.
        of_step.clear();
        for (const json& entry : log()) {
            if (entry.value("step", -1) != number) {
                continue;
            }
            if (entry.value("event", "") == "done") {
                // Lines of the step written after its "done" are not collected. A step that logged
                // nothing else gives an empty vector, which differs from the nothing of a timeout.
                return true;
            }
            of_step.push_back(entry);
        }
        return false;
    });
    if (!done) {
        return std::nullopt;
    }
    return of_step;
}

std::vector<json> events_named(const std::vector<json>& lines, const std::string& event) {
    std::vector<json> named;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(named),
                 [&](const json& line) { return line.value("event", "") == event; });
    return named;
}

std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    // A missing file counts as empty, since the log is removed before the start and may not exist
    // yet. From "a\nb\nc" come "a" and "b"; "c" waits for a later read.
    const std::string text = fs::exists(file) ? read_text(file) : std::string();
    // A last line without its end is still being written.
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

std::vector<HWND> windows_of(DWORD pid, const std::function<bool(HWND)>& wanted) {
    // EnumWindows takes a plain function, so the lambda cannot capture and gets its state through
    // the LPARAM. The calls happen before EnumWindows returns, so the local struct lives long
    // enough.
    struct Search {
        DWORD pid;
        const std::function<bool(HWND)>& wanted;
        std::vector<HWND> found;
    } search{pid, wanted, {}};
    ::EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(context);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            if (owner == search.pid && search.wanted(window)) {
                search.found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring window_text(HWND window) {
    // The extra place is for the terminating zero; the second resize cuts the string to what was
    // really copied, which is nothing if the window is gone.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring class_name(HWND window) {
    wchar_t name[256] = {};
    return std::wstring(name, static_cast<std::size_t>(::GetClassNameW(window, name, 256)));
}

// Asked of the control itself: for another process's window, GetWindowTextW gives only the
// text it was created with, not what an edit field holds now.
std::wstring control_texts(HWND window) {
    std::wstring texts;
    ::EnumChildWindows(
        window,
        [](HWND control, LPARAM context) -> BOOL {
            // The 1024 includes the terminating zero, so at most 1023 characters of each text are
            // taken. The time limit keeps a hung control from blocking the test.
            wchar_t text[1024] = {};
            DWORD_PTR length = 0;
            ::SendMessageTimeoutW(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text),
                                  SMTO_ABORTIFHUNG, 5000, &length);
            *reinterpret_cast<std::wstring*>(context) += std::wstring(text, length) + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

std::vector<DWORD> children_named(DWORD parent, const std::wstring& name) {
    std::vector<DWORD> children;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return children;
    }
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
         more = ::Process32NextW(snapshot, &entry)) {
        // Direct children only: a grandchild carries its own parent's number.
        if (entry.th32ParentProcessID == parent && upper(entry.szExeFile) == upper(name)) {
            children.push_back(entry.th32ProcessID);
        }
    }
    ::CloseHandle(snapshot);
    return children;
}

bool running_under_wine() {
    // Wine's own ntdll exports this function and the one of Windows does not. The module is
    // already loaded, and this handle needs no release.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

} // namespace halvorin::testing
