/*
 * Writes one line per request or note to a stream that replace can swap while requests run. Lines
 * are formatted before the mutex is taken, which then covers the write and flush, so lines of
 * different threads do not mix.
 */
#include "http/access_log.h"

#include <ctime>

namespace halvorin::account {

namespace {

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    // gmtime_r fills the caller's own struct, where gmtime would share one between threads.
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

} // namespace

std::string loggable(std::string_view text) {
    std::string clean;
    for (const char c : text.substr(0, 200)) {
        // A blank becomes '?' too, so a field cannot look like two.
        clean += (c > ' ' && c < 0x7f && c != '"' && c != '\\') ? c : '?';
    }
    return clean;
}

void AccessLog::record(const std::string& client, std::string_view method, std::string_view path,
                       int status, std::size_t bytes, std::chrono::microseconds took) {
    if (m_stream == nullptr) {
        return;
    }
    char milliseconds[32];
    // 1234 microseconds are written as "1.2ms".
    std::snprintf(milliseconds, sizeof milliseconds, "%.1fms",
                  static_cast<double>(took.count()) / 1000.0);
    const std::string line = utc_now() + " " + loggable(client) + " \"" + loggable(method) + " " +
                             loggable(path) + "\" " + std::to_string(status) + " " +
                             std::to_string(bytes) + " " + milliseconds + "\n";
    std::lock_guard lock(m_mutex);
    std::fputs(line.c_str(), m_stream.load());
    std::fflush(m_stream.load());
}

void AccessLog::note(std::string_view text) {
    if (m_stream == nullptr) {
        return;
    }
    const std::string line = utc_now() + " note: " + std::string(text) + "\n";
    std::lock_guard lock(m_mutex);
    std::fputs(line.c_str(), m_stream.load());
    std::fflush(m_stream.load());
}

std::FILE* AccessLog::replace(std::FILE* stream) {
    // Writers load the stream under this lock, so once this returns none of them still uses the
    // old one.
    std::lock_guard lock(m_mutex);
    return m_stream.exchange(stream);
}

} // namespace halvorin::account
