// A stand-in for the remote-desktop client as it behaves once a copy of it runs.
//
// Started with "--connect ID" or "--file-transfer ID" (and "--password P"), it appends its
// arguments as one JSON array line to the file named by HALVORIN_FAKE_CLIENT_LOG. Then:
// - when a top-level window of class FLUTTER_RUNNER_WIN32_WINDOW titled APP exists (the copy's
//   main window), it sends that window the session in a WM_COPYDATA message and exits with
//   status 0;
// - otherwise, when HALVORIN_FAKE_CLIENT_EXIT holds a number, it exits at once with it;
// - otherwise it becomes the copy itself.
// Started without a session, it becomes the copy. The copy keeps that main window hidden and
// shows each session in a window of the same class titled "LABEL - Remote Desktop - APP" or
// "LABEL - File Transfer - APP" after its active tab, LABEL being the alias that
// HALVORIN_FAKE_CLIENT_ALIASES gives the ID ("ID=alias;ID=alias") or else the ID, followed by
// "@HOST" where HALVORIN_FAKE_CLIENT_HOSTS names the peer's host ("ID=HOST;...") and the label
// does not hold it already. File transfers are tabs of one window; remote-control sessions too
// when HALVORIN_FAKE_CLIENT_TABS is set, else each has a window of its own. A new tab becomes
// the active one; a WM_COPYDATA message marked as a tab switch, holding an ID, makes another one
// active. WM_CLOSE hides a session window with its tabs, and once none is shown the copy ends with
// status 0; the main window only hides. It also ends when it is killed.
// APP is "Halvorin" when the program's file is named Halvorin.exe, as our own build of the
// client is, and "RustDesk" otherwise.

#include "program_arguments.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace {

using namespace halvorin::testing;

constexpr const wchar_t* window_class = L"FLUTTER_RUNNER_WIN32_WINDOW";
// Mark our messages among others that the copy might get.
constexpr ULONG_PTR session_message = 0x48414E44;
constexpr ULONG_PTR show_tab_message = 0x54414253;

struct Session {
    std::wstring kind;
    std::wstring id;
};

std::optional<Session> requested_session(const std::vector<std::wstring>& arguments) {
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == L"--connect" || arguments[i] == L"--file-transfer") {
            return Session{arguments[i], arguments[i + 1]};
        }
    }
    return std::nullopt;
}

// The value that a "KEY=value;KEY=value" variable gives the key.
std::optional<std::wstring> listed_value(const wchar_t* variable, const std::wstring& key) {
    const std::wstring listed = environment_variable(variable);
    std::size_t start = 0;
    while (start < listed.size()) {
        std::size_t end = listed.find(L';', start);
        if (end == std::wstring::npos) {
            end = listed.size();
        }
        const std::wstring pair = listed.substr(start, end - start);
        if (const auto equals = pair.find(L'='); equals != std::wstring::npos) {
            if (pair.substr(0, equals) == key) {
                return pair.substr(equals + 1);
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::wstring label_of(const std::wstring& id) {
    std::wstring label = listed_value(L"HALVORIN_FAKE_CLIENT_ALIASES", id).value_or(id);
    if (const auto host = listed_value(L"HALVORIN_FAKE_CLIENT_HOSTS", id);
        host && label.find(*host) == std::wstring::npos) {
        label += L"@" + *host;
    }
    return label;
}

bool opens_tabs(const std::wstring& kind) {
    return kind == L"--file-transfer" ||
           !environment_variable(L"HALVORIN_FAKE_CLIENT_TABS").empty();
}

// The name the program shows, which is also its main window's title.
const std::wstring& app_name() {
    static const std::wstring name = [] {
        std::wstring path(32768, L'\0');
        path.resize(::GetModuleFileNameW(nullptr, path.data(), 32768));
        std::wstring stem = std::filesystem::path(path).stem().native();
        std::ranges::transform(stem, stem.begin(),
                               [](wchar_t c) { return static_cast<wchar_t>(::towlower(c)); });
        return std::wstring(stem == L"halvorin" ? L"Halvorin" : L"RustDesk");
    }();
    return name;
}

std::wstring window_title(const Session& session) {
    return label_of(session.id) +
           (session.kind == L"--connect" ? L" - Remote Desktop - " : L" - File Transfer - ") +
           app_name();
}

HWND open_window(const std::wstring& title, bool shown) {
    return ::CreateWindowExW(0, window_class, title.c_str(),
                             WS_OVERLAPPEDWINDOW | (shown ? WS_VISIBLE : 0), CW_USEDEFAULT,
                             CW_USEDEFAULT, 320, 200, nullptr, nullptr, ::GetModuleHandleW(nullptr),
                             nullptr);
}

HWND main_window = nullptr;

struct Shown {
    std::wstring kind;
    std::vector<std::wstring> tabs;
};
std::map<HWND, Shown> session_windows;

// The window's title follows its active tab.
void show_tab(HWND window, std::size_t tab) {
    const Shown& shown = session_windows.at(window);
    ::SetWindowTextW(window, window_title({shown.kind, shown.tabs.at(tab)}).c_str());
}

// A tab of the shown window of its kind, or a window of its own.
void open_session(const Session& session) {
    if (opens_tabs(session.kind)) {
        for (auto& [window, shown] : session_windows) {
            if (shown.kind == session.kind) {
                shown.tabs.push_back(session.id);
                show_tab(window, shown.tabs.size() - 1);
                return;
            }
        }
    }
    if (const HWND window = open_window(window_title(session), true); window != nullptr) {
        session_windows[window] = {session.kind, {session.id}};
    }
}

void show_tab(const std::wstring& id) {
    for (auto& [window, shown] : session_windows) {
        if (const auto tab = std::ranges::find(shown.tabs, id); tab != shown.tabs.end()) {
            show_tab(window, static_cast<std::size_t>(tab - shown.tabs.begin()));
        }
    }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
        if (data->dwData != session_message && data->dwData != show_tab_message) {
            return FALSE;
        }
        const std::wstring text(static_cast<const wchar_t*>(data->lpData),
                                data->cbData / sizeof(wchar_t));
        if (data->dwData == show_tab_message) {
            show_tab(text);
            return TRUE;
        }
        const auto newline = text.find(L'\n');
        if (newline == std::wstring::npos) {
            return FALSE;
        }
        open_session({text.substr(0, newline), text.substr(newline + 1)});
        return TRUE;
    }
    case WM_CLOSE:
        // Closing hides a window and ends its tabs; with nothing shown any more the copy ends.
        ::ShowWindow(window, SW_HIDE);
        if (window != main_window && session_windows.erase(window) > 0 && session_windows.empty()) {
            ::PostQuitMessage(0);
        }
        return 0;
    default:
        return ::DefWindowProcW(window, message, w, l);
    }
}

// Hands the session to the copy's main window; false when there is none.
bool hand_over(const Session& session) {
    const HWND copy = ::FindWindowW(window_class, app_name().c_str());
    if (copy == nullptr) {
        return false;
    }
    std::wstring text = session.kind + L"\n" + session.id;
    COPYDATASTRUCT data{session_message, static_cast<DWORD>(text.size() * sizeof(wchar_t)),
                        text.data()};
    DWORD_PTR answer = 0;
    return ::SendMessageTimeoutW(copy, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                 SMTO_ABORTIFHUNG, 5000, &answer) != 0 &&
           answer == TRUE;
}

int serve(const std::optional<Session>& session) {
    WNDCLASSW registered{};
    registered.lpfnWndProc = window_procedure;
    registered.hInstance = ::GetModuleHandleW(nullptr);
    registered.lpszClassName = window_class;
    if (::RegisterClassW(&registered) == 0) {
        return 4;
    }
    main_window = open_window(app_name(), false);
    if (main_window == nullptr) {
        return 5;
    }
    if (session) {
        open_session(*session);
    }
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}

} // namespace

int main() {
    const std::vector<std::wstring> arguments = program_arguments();
    append_line(environment_variable(L"HALVORIN_FAKE_CLIENT_LOG"), json_array(arguments) + "\n");
    const std::optional<Session> session = requested_session(arguments);
    if (session) {
        if (hand_over(*session)) {
            return 0;
        }
        if (const std::wstring exit_now = environment_variable(L"HALVORIN_FAKE_CLIENT_EXIT");
            !exit_now.empty()) {
            return std::stoi(exit_now);
        }
    }
    return serve(session);
}
