/*
 * Finds the client's process through its main window, lists that process's visible windows and
 * asks a single window to close. Window handles leave here as 64-bit integers and come back to
 * close() in that form, so a window may have gone in between and is checked again. Nothing is
 * remembered between calls.
 */
#include "platform/windows/client_windows_windows.h"

#include "platform/files.h"
#include "platform/windows/utf16.h"
#include "platform/windows/windows_headers.h"

namespace halvorin {

namespace {

// The client's main window, which a newly started client finds to hand its session over.
constexpr const wchar_t* main_window_class = L"FLUTTER_RUNNER_WIN32_WINDOW";
constexpr const wchar_t* main_window_title = L"RustDesk";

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
    const HWND window = ::FindWindowW(main_window_class, main_window_title);
    if (window == nullptr) {
        return std::nullopt;
    }
    DWORD pid = 0;
    // The window can vanish after it was found; then there is no owner to report.
    if (::GetWindowThreadProcessId(window, &pid) == 0 || pid == 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(pid);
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
