#include "platform/windows/client_windows_windows.h"

#include "platform/files.h"
#include "platform/windows/utf16.h"
#include "platform/windows/windows_headers.h"

#include <array>

namespace halvorin {

namespace {

// The client's main window, which a newly started client finds to hand its session over. Our
// own build of the client (Halvorin.exe) titles it with its own name.
constexpr const wchar_t* main_window_class = L"FLUTTER_RUNNER_WIN32_WINDOW";
constexpr std::array<const wchar_t*, 2> main_window_titles = {L"RustDesk", L"Halvorin"};

struct Search {
    DWORD pid = 0;
    std::vector<ClientWindow> found;
};

std::string title_of(HWND window) {
    const int length = ::GetWindowTextLengthW(window);
    if (length <= 0) {
        return {};
    }
    // One place more than the length, for the terminator that GetWindowTextW writes. The text is
    // then cut to what was really copied, since the title can change between the two calls.
    std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = ::GetWindowTextW(window, title.data(), length + 1);
    title.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return utf8_from_utf16(title);
}

// A hidden window is no open session; a minimised one still is.
BOOL CALLBACK collect(HWND window, LPARAM search_address) {
    auto* search = reinterpret_cast<Search*>(search_address);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == search->pid && ::IsWindowVisible(window)) {
        search->found.push_back(
            {static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window)),
             title_of(window)});
    }
    // TRUE keeps the enumeration going, as one process can own several windows.
    return TRUE;
}

} // namespace

std::optional<std::uint32_t> WindowsClientWindows::running_copy() {
    for (const wchar_t* title : main_window_titles) {
        const HWND window = ::FindWindowW(main_window_class, title);
        DWORD pid = 0;
        if (window != nullptr && ::GetWindowThreadProcessId(window, &pid) != 0 && pid != 0) {
            return static_cast<std::uint32_t>(pid);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<ClientWindow>> WindowsClientWindows::open_windows(std::uint32_t pid) {
    // EnumWindows calls collect before it returns, so the address of this local stays good
    // throughout. With no match the list is empty, not nullopt.
    Search search{static_cast<DWORD>(pid), {}};
    ::EnumWindows(collect, reinterpret_cast<LPARAM>(&search));
    return std::move(search.found);
}

Result<void> WindowsClientWindows::close(std::uint64_t handle) {
    if (handle == 0) {
        return fail("no such window");
    }
    const HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle));
    if (!::IsWindow(window)) {
        return fail("the window is gone");
    }
    // Posted, not sent: a client that is busy must not hold the manager's lock.
    if (!::PostMessageW(window, WM_CLOSE, 0, 0)) {
        return fail(describe_os_error(static_cast<int>(::GetLastError())));
    }
    return {};
}

} // namespace halvorin
