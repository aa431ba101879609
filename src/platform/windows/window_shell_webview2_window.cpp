/*
 * Creates the main window, sizes it for its monitor's scale and shows it. Creation takes two
 * steps: the window is first made hidden on the primary monitor, then its DPI is read and the
 * final size and centred position are set. The DPI awareness has to be chosen before, or the scale
 * that is read would not be the monitor's own.
 */
#include "platform/windows/window_shell_webview2_window.h"

#include "platform/windows/utf16.h"

#include <algorithm>
#include <string>

namespace halvorin::webview2 {

namespace {

constexpr const wchar_t* window_class_name = L"HalvorinManagerWindow";
constexpr UINT logical_dpi = USER_DEFAULT_SCREEN_DPI;

// A fixed-size window loses the sizing border and the maximize box but keeps its title bar, system
// menu and minimize box.
DWORD window_style(Resizable resizable) {
    return resizable == Resizable::Yes ? WS_OVERLAPPEDWINDOW
                                       : WS_OVERLAPPEDWINDOW & ~(WS_THICKFRAME | WS_MAXIMIZEBOX);
}

Result<void> register_window_class(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    // A class name can be registered only once per module, so a second window reuses the class,
    // together with the procedure it was first registered with.
    if (::GetClassInfoExW(instance, window_class_name, &existing)) {
        return {};
    }
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // Win32 takes a system colour in place of a brush when it is passed as its index plus one.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = window_class_name;
    if (::RegisterClassExW(&window_class) == 0) {
        return fail("cannot register the window class (error " + std::to_string(::GetLastError()) +
                    ")");
    }
    return {};
}

RECT primary_work_area() {
    // Stands in when the monitor cannot be queried. The work area leaves out the taskbar, so its
    // left and top need not be zero.
    RECT area{0, 0, 1024, 768};
    HMONITOR primary = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (::GetMonitorInfoW(primary, &info)) {
        area = info.rcWork;
    }
    return area;
}

// The window sits on the primary monitor already, so its scale is that monitor's.
void size_and_centre(HWND window, const WindowConfig& config, DWORD style) {
    // GetDpiForWindow gives 0 on failure, which max raises to the default of 96. The configured
    // size means the client area in logical pixels: at 144 DPI, 800 by 600 becomes 1200 by 900,
    // and the frame is then added around it.
    const UINT dpi = std::max(::GetDpiForWindow(window), logical_dpi);
    RECT frame{0, 0, ::MulDiv(config.width, static_cast<int>(dpi), logical_dpi),
               ::MulDiv(config.height, static_cast<int>(dpi), logical_dpi)};
    ::AdjustWindowRectExForDpi(&frame, style, FALSE, 0, dpi);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const RECT area = primary_work_area();
    // A window larger than the screen keeps its title bar in reach.
    const int x = std::max(area.left, area.left + (area.right - area.left - width) / 2);
    // In a work area from 0 to 1040, a window 1100 high would be centred at -30; max moves it to
    // 0.
    const int y = std::max(area.top, area.top + (area.bottom - area.top - height) / 2);
    ::SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

void prefer_per_monitor_dpi() {
    ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

// The context reaches the procedure with WM_NCCREATE, while CreateWindowExW is still running, so
// it must be ready for use by then.
Result<HWND> create_main_window(const WindowConfig& config, WNDPROC procedure, void* context) {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    if (Result<void> registered = register_window_class(instance, procedure); !registered) {
        return fail(registered.error());
    }
    // The same style goes into creation and into the frame calculation, or the client area would
    // miss its size.
    const DWORD style = window_style(config.resizable);
    const RECT area = primary_work_area();
    const std::wstring title = utf16_from_utf8(config.title);
    HWND window =
        ::CreateWindowExW(0, window_class_name, title.c_str(), style, area.left, area.top,
                          config.width, config.height, nullptr, nullptr, instance, context);
    if (window == nullptr) {
        return fail("cannot create the window (error " + std::to_string(::GetLastError()) + ")");
    }
    size_and_centre(window, config, style);
    return window;
}

// SW_SHOWDEFAULT follows the show state that the process was started with. UpdateWindow paints the
// background at once, as the web view is only started afterwards.
void show_main_window(HWND window) {
    ::ShowWindow(window, SW_SHOWDEFAULT);
    ::UpdateWindow(window);
    ::SetForegroundWindow(window);
    ::SetFocus(window);
}

} // namespace halvorin::webview2
