#include "platform/windows/processes_windows.h"

#include "platform/files.h"
#include "platform/windows/command_line_windows.h"
#include "platform/windows/handle.h"
#include "platform/windows/utf16.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_set>

namespace halvorin {

namespace {

// For every process that we start: no console, so a console program such as the tools opens no
// window. The client is a windowed program, and a tool's streams are ours: a console host for
// either would only be one process more (under Wine one that outlives a child ended early).
constexpr DWORD creation_flags = DETACHED_PROCESS;

// The longest that kill() waits for a process to end.
constexpr std::chrono::milliseconds kill_wait = std::chrono::seconds(5);

// The exit status of a client we end, as taskkill /F gives it.
constexpr UINT killed_status = 1;

// From the most to the least: a handle that can wait but not end still tells how it ended.
constexpr std::array<DWORD, 3> watch_rights = {
    SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
    SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
    PROCESS_QUERY_LIMITED_INFORMATION,
};

std::filesystem::path system_tool(const wchar_t* name) {
    std::wstring folder(MAX_PATH, L'\0');
    UINT length = ::GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length >= folder.size()) {
        folder.resize(length);
        length = ::GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    }
    if (length == 0 || length >= folder.size()) {
        return {};
    }
    folder.resize(length);
    return std::filesystem::path(folder) / name;
}

Handle inheritable_null_device() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return Handle(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                nullptr));
}

// Owns an attribute list that lets a child inherit the given handles and no others, so that
// a pipe of ours elsewhere is never held open by a tool.
class InheritedHandles {
  public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : m_handles(std::move(handles)) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            return;
        }
        m_initialised = true;
        m_ready = ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                              m_handles.data(), m_handles.size() * sizeof(HANDLE),
                                              nullptr, nullptr);
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    ~InheritedHandles() {
        if (m_initialised) {
            ::DeleteProcThreadAttributeList(list());
        }
    }
    bool ready() const { return m_ready; }
    LPPROC_THREAD_ATTRIBUTE_LIST list() {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
    }

  private:
    std::vector<HANDLE> m_handles;
    std::vector<unsigned char> m_storage;
    bool m_initialised = false;
    bool m_ready = false;
};

enum class Output { Capture, Discard };

// What the tool wrote, read until it has ended rather than until the pipe closes: a process
// that got the tool's end of the pipe, such as one it left behind, may hold it open long after,
// and the tools' thread would never be joined.
std::string read_until_end(HANDLE pipe, HANDLE process) {
    std::string read;
    std::array<char, 4096> chunk{};
    bool ended = false;
    for (;;) {
        DWORD waiting = 0;
        if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) {
            break; // every writer is gone
        }
        if (waiting > 0) {
            DWORD got = 0;
            const DWORD wanted = std::min(waiting, static_cast<DWORD>(chunk.size()));
            if (!::ReadFile(pipe, chunk.data(), wanted, &got, nullptr) || got == 0) {
                break;
            }
            read.append(chunk.data(), got);
            continue;
        }
        if (ended) {
            break;
        }
        // Once it has ended, what it wrote is in the pipe: one more look takes the rest.
        ended = ::WaitForSingleObject(process, 20) != WAIT_TIMEOUT;
    }
    return read;
}

struct ToolRun {
    DWORD status = 0;
    std::string output;
};

// Told of a tool's process once it runs, and with nullptr once it has ended, so that another
// thread can end a tool that takes too long.
using ToolHook = std::function<void(HANDLE)>;

// Runs a tool with its standard streams on the null device, or its standard output into a pipe
// that is read to the end, and waits until it has ended. Nothing when it cannot be started.
std::optional<ToolRun> run_tool(const std::filesystem::path& tool,
                                const std::vector<std::string>& arguments, Output output,
                                const ToolHook& hook) {
    auto line = encode_command_line(tool, arguments);
    const Handle null_device = inheritable_null_device();
    if (!line || !null_device.valid()) {
        return std::nullopt;
    }
    Handle read_end;
    Handle write_end;
    if (output == Output::Capture) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        if (!::CreatePipe(&read, &write, &inherit, 0)) {
            return std::nullopt;
        }
        read_end.reset(read);
        write_end.reset(write);
        ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    }
    const HANDLE standard_output = output == Output::Capture ? write_end.get() : null_device.get();

    std::vector<HANDLE> inherited{null_device.get()};
    if (output == Output::Capture) {
        inherited.push_back(write_end.get());
    }
    InheritedHandles handles(std::move(inherited));
    if (!handles.ready()) {
        return std::nullopt;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_device.get();
    startup.StartupInfo.hStdOutput = standard_output;
    startup.StartupInfo.hStdError = null_device.get();
    startup.lpAttributeList = handles.list();
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(tool.c_str(), line->data(), nullptr, nullptr, TRUE,
                          creation_flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                          &startup.StartupInfo, &info)) {
        return std::nullopt;
    }
    const Handle process(info.hProcess);
    const Handle thread(info.hThread);
    // Our copy would keep the pipe open after the tool has ended.
    write_end.reset();
    hook(process.get());

    ToolRun run;
    if (output == Output::Capture) {
        run.output = read_until_end(read_end.get(), process.get());
    }
    ::WaitForSingleObject(process.get(), INFINITE);
    if (!::GetExitCodeProcess(process.get(), &run.status)) {
        run.status = STILL_ACTIVE;
    }
    hook(nullptr);
    return run;
}

// The process numbers in tasklist's CSV lines ("image","pid","session","number","memory");
// nothing when it listed none, as a tool that works lists at least itself.
std::optional<std::unordered_set<std::uint32_t>> listed_processes(std::string_view output) {
    constexpr std::string_view separator = "\",\"";
    std::unordered_set<std::uint32_t> listed;
    for (std::size_t at = 0; at < output.size();) {
        const std::size_t end = std::min(output.find('\n', at), output.size());
        const std::string_view line = output.substr(at, end - at);
        at = end + 1;
        const std::size_t field = line.find(separator);
        if (!line.starts_with('"') || field == std::string_view::npos) {
            continue;
        }
        const std::string_view rest = line.substr(field + separator.size());
        std::uint32_t pid = 0;
        const auto [stop, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
        if (error == std::errc() && stop != rest.data() && *stop == '"') {
            listed.insert(pid);
        }
    }
    if (listed.empty()) {
        return std::nullopt;
    }
    return listed;
}

bool still_running(HANDLE process, bool can_wait) {
    if (can_wait) {
        return ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    }
    DWORD code = 0;
    return ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
}

void wait_for_end(HANDLE process, bool can_wait, std::chrono::milliseconds wait) {
    if (can_wait) {
        ::WaitForSingleObject(process, static_cast<DWORD>(wait.count()));
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (still_running(process, false) && std::chrono::steady_clock::now() < deadline) {
        ::Sleep(20);
    }
}

} // namespace

// The processes that refuse us every handle: a thread of ours asks tasklist about all of them at
// once whenever a caller wants a fresh answer, and runs taskkill for them, so that a caller never
// waits for a tool (but a kill, for at most the kill's wait).
class WindowsProcesses::ToolWatch {
  public:
    ToolWatch(std::filesystem::path tasklist, std::filesystem::path taskkill)
        : m_tasklist(std::move(tasklist)), m_taskkill(std::move(taskkill)),
          m_thread([this] { work(); }) {}
    ToolWatch(const ToolWatch&) = delete;
    ToolWatch& operator=(const ToolWatch&) = delete;
    ~ToolWatch() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
            if (m_tool != nullptr) {
                ::TerminateProcess(m_tool, 1);
            }
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // The last answer; one not yet asked counts as running, as the process did when we met it.
    bool is_running(std::uint32_t pid) {
        bool running = true;
        {
            const std::lock_guard lock(m_mutex);
            running = m_running.try_emplace(pid, true).first->second;
            m_refresh = true;
        }
        m_wake.notify_all();
        return running;
    }

    void kill(std::uint32_t pid, std::chrono::milliseconds wait) {
        std::unique_lock lock(m_mutex);
        m_running.try_emplace(pid, true);
        m_kills.push_back(pid);
        const std::uint64_t ticket = ++m_kills_asked;
        m_wake.notify_all();
        m_killed.wait_for(lock, wait, [&] { return m_kills_done >= ticket || m_stopping; });
    }

    void forget(std::uint32_t pid) {
        const std::lock_guard lock(m_mutex);
        m_running.erase(pid);
    }

  private:
    void work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || m_refresh || !m_kills.empty(); });
            if (m_stopping) {
                return;
            }
            if (!m_kills.empty()) {
                const std::uint32_t pid = m_kills.front();
                m_kills.pop_front();
                lock.unlock();
                const auto ran =
                    run_tool(m_taskkill, {"/PID", std::to_string(pid), "/F"}, Output::Discard,
                             [this](HANDLE tool) { running_tool(tool); });
                lock.lock();
                if (const auto found = m_running.find(pid);
                    found != m_running.end() && ran && ran->status == 0) {
                    found->second = false;
                }
                ++m_kills_done;
                m_killed.notify_all();
                continue;
            }
            m_refresh = false;
            std::vector<std::uint32_t> asked;
            for (const auto& [pid, running] : m_running) {
                asked.push_back(pid);
            }
            if (asked.empty()) {
                continue;
            }
            lock.unlock();
            const auto ran = run_tool(m_tasklist, {"/NH", "/FO", "CSV"}, Output::Capture,
                                      [this](HANDLE tool) { running_tool(tool); });
            const auto listed =
                ran && ran->status == 0 ? listed_processes(ran->output) : std::nullopt;
            lock.lock();
            // A tool that fails tells nothing, and a process it cannot vouch for counts as ended.
            for (const std::uint32_t pid : asked) {
                if (const auto found = m_running.find(pid); found != m_running.end()) {
                    found->second = listed && listed->contains(pid);
                }
            }
        }
    }

    void running_tool(HANDLE tool) {
        const std::lock_guard lock(m_mutex);
        m_tool = tool;
        if (m_stopping && tool != nullptr) {
            ::TerminateProcess(tool, 1);
        }
    }

    const std::filesystem::path m_tasklist;
    const std::filesystem::path m_taskkill;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_killed;
    std::unordered_map<std::uint32_t, bool> m_running;
    bool m_refresh = false;
    std::deque<std::uint32_t> m_kills;
    std::uint64_t m_kills_asked = 0;
    std::uint64_t m_kills_done = 0;
    // The tool that runs now, ended at once when we stop.
    HANDLE m_tool = nullptr;
    bool m_stopping = false;
    // Last, so that it starts once everything it uses is there.
    std::thread m_thread;
};

WindowsProcesses::WindowsProcesses()
    : WindowsProcesses(system_tool(L"tasklist.exe"), system_tool(L"taskkill.exe")) {}

WindowsProcesses::WindowsProcesses(std::filesystem::path tasklist, std::filesystem::path taskkill)
    : m_tasklist(std::move(tasklist)), m_taskkill(std::move(taskkill)) {}

WindowsProcesses::~WindowsProcesses() = default;

Result<std::uint32_t> WindowsProcesses::start(const std::filesystem::path& program,
                                              const std::vector<std::string>& arguments) {
    auto line = encode_command_line(program, arguments);
    if (!line) {
        return fail(line.error());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // The path is given on its own as well, so that the system runs exactly that file and
    // searches no folder for it.
    if (!::CreateProcessW(program.c_str(), line->data(), nullptr, nullptr, FALSE, creation_flags,
                          nullptr, nullptr, &startup, &info)) {
        return fail(describe_os_error(static_cast<int>(::GetLastError())));
    }
    Handle process(info.hProcess);
    const Handle thread(info.hThread);
    const DWORD id = ::GetProcessId(process.get());
    const auto pid = static_cast<std::uint32_t>(id != 0 ? id : info.dwProcessId);
    // The number may have been a process's that refused us and has ended since.
    release(pid);
    m_watched.insert_or_assign(pid, Watched{std::move(process), true, true});
    return pid;
}

const WindowsProcesses::Watched* WindowsProcesses::watched(std::uint32_t pid) {
    if (const auto found = m_watched.find(pid); found != m_watched.end()) {
        return &found->second;
    }
    if (m_refused.contains(pid)) {
        return nullptr;
    }
    for (const DWORD rights : watch_rights) {
        Handle process(::OpenProcess(rights, FALSE, static_cast<DWORD>(pid)));
        if (process.valid()) {
            const bool can_wait = (rights & SYNCHRONIZE) != 0;
            const bool can_end = (rights & PROCESS_TERMINATE) != 0;
            return &m_watched.emplace(pid, Watched{std::move(process), can_wait, can_end})
                        .first->second;
        }
        if (::GetLastError() != ERROR_ACCESS_DENIED) {
            return nullptr; // no such process
        }
    }
    m_refused.insert(pid);
    return nullptr;
}

WindowsProcesses::ToolWatch& WindowsProcesses::tools() {
    if (!m_tools) {
        m_tools = std::make_unique<ToolWatch>(m_tasklist, m_taskkill);
    }
    return *m_tools;
}

bool WindowsProcesses::is_running(std::uint32_t pid) {
    if (const Watched* process = watched(pid)) {
        return still_running(process->process.get(), process->can_wait);
    }
    return m_refused.contains(pid) && tools().is_running(pid);
}

void WindowsProcesses::kill(std::uint32_t pid) {
    const Watched* process = watched(pid);
    if (process == nullptr) {
        if (m_refused.contains(pid)) {
            tools().kill(pid, kill_wait);
        }
        return;
    }
    const HANDLE handle = process->process.get();
    if (!still_running(handle, process->can_wait)) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kill_wait;
    if (process->can_end) {
        ::TerminateProcess(handle, killed_status);
    } else {
        // The handle keeps the number from passing to another process while taskkill runs.
        tools().kill(pid, kill_wait);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    wait_for_end(handle, process->can_wait, std::max(left, std::chrono::milliseconds(0)));
}

ProcessEnd WindowsProcesses::end_of(std::uint32_t pid) {
    const Watched* process = watched(pid);
    DWORD code = 0;
    if (process == nullptr || still_running(process->process.get(), process->can_wait) ||
        !::GetExitCodeProcess(process->process.get(), &code)) {
        return {};
    }
    return {ProcessEnd::Kind::Exited, static_cast<int>(code)};
}

void WindowsProcesses::release(std::uint32_t pid) {
    m_watched.erase(pid);
    m_refused.erase(pid);
    if (m_tools) {
        m_tools->forget(pid);
    }
}

} // namespace halvorin
