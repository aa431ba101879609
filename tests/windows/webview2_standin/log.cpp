#include "log.h"

#include "platform/windows/utf16.h"

namespace halvorin::standin {

namespace {

std::wstring log_path;
int current_step = 0;

} // namespace

void open_log(std::wstring path) {
    log_path = std::move(path);
}

void set_current_step(int step) {
    current_step = step;
}

// Opened, written in one piece and closed for every line: the shell may end the process at any
// moment, and the test reads the file while it grows.
void record(nlohmann::json fact) {
    if (log_path.empty()) {
        return;
    }
    fact["step"] = current_step;
    const std::string line =
        fact.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const HANDLE file = ::CreateFileW(log_path.c_str(), FILE_APPEND_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::CloseHandle(file);
}

std::string utf8(std::wstring_view text) {
    return utf8_from_utf16(text);
}

std::string utf8(LPCWSTR text) {
    return text == nullptr ? std::string() : utf8_from_utf16(text);
}

std::wstring utf16(std::string_view text) {
    return utf16_from_utf8(text);
}

} // namespace halvorin::standin
