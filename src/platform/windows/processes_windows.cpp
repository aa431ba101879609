#include "platform/windows/processes_windows.h"

#include "platform/files.h"
#include "platform/windows/command_line_windows.h"
#include "platform/windows/handle.h"
#include "platform/windows/utf16.h"

#include <array>
#include <optional>

namespace halvorin {

namespace {

// For every process that we start: a console program such as the tools opens no window.
constexpr DWORD creation_flags = CREATE_NO_WINDOW;

// The longest that kill() waits for a process that taskkill was asked to end.
constexpr DWORD kill_wait_ms = 5000;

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

// Runs a tool with its standard streams on the null device, or its standard output into a pipe
// that is read to the end, and waits until it has ended. Nothing when it cannot be started.
std::optional<std::string> run_tool(const std::filesystem::path& tool,
                                    const std::vector<std::string>& arguments, Output output) {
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

    std::string captured;
    if (output == Output::Capture) {
        std::array<char, 4096> chunk{};
        DWORD got = 0;
        while (::ReadFile(read_end.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got,
                          nullptr) &&
               got > 0) {
            captured.append(chunk.data(), got);
        }
    }
    ::WaitForSingleObject(process.get(), INFINITE);
    return captured;
}

} // namespace

WindowsProcesses::WindowsProcesses()
    : WindowsProcesses(system_tool(L"tasklist.exe"), system_tool(L"taskkill.exe")) {}

WindowsProcesses::WindowsProcesses(std::filesystem::path tasklist, std::filesystem::path taskkill)
    : m_tasklist(std::move(tasklist)), m_taskkill(std::move(taskkill)) {}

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
    const Handle process(info.hProcess);
    const Handle thread(info.hThread);
    const DWORD pid = ::GetProcessId(process.get());
    return static_cast<std::uint32_t>(pid != 0 ? pid : info.dwProcessId);
}

bool WindowsProcesses::is_running(std::uint32_t pid) {
    const std::string id = std::to_string(pid);
    const auto output = run_tool(m_tasklist, {"/FI", "PID eq " + id, "/NH"}, Output::Capture);
    if (!output) {
        return false;
    }
    // The tool prints the one matching process line, or a notice without digits.
    return utf8_from_utf16(utf16_from_utf8(*output)).find(id) != std::string::npos;
}

void WindowsProcesses::kill(std::uint32_t pid) {
    // Held across the tool's run, the handle keeps the number from passing to a new process
    // before we have seen this one end.
    const Handle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
    const auto ran = run_tool(m_taskkill, {"/PID", std::to_string(pid), "/F"}, Output::Discard);
    if (ran && process.valid()) {
        ::WaitForSingleObject(process.get(), kill_wait_ms);
    }
}

} // namespace halvorin
