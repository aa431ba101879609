#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace halvorin::account {

// One line per request: time, client, method, path, status, reply size, duration. Never a
// header, a query, a body or a token.
class AccessLog {
  public:
    // Writes to the stream, which stays the caller's; nullptr switches the log off.
    explicit AccessLog(std::FILE* stream) : m_stream(stream) {}

    void record(const std::string& client, std::string_view method, std::string_view path,
                int status, std::size_t bytes, std::chrono::microseconds took);
    // Problems the operator should see, such as a failing database; never with secrets.
    void note(std::string_view text);
    // Writes to stream from now on and hands back the one written to so far.
    std::FILE* replace(std::FILE* stream);

  private:
    // Read without the lock only to skip the work when the log is off, which a reload never
    // changes.
    std::atomic<std::FILE*> m_stream;
    std::mutex m_mutex;
};

// Printable ASCII only and at most 200 characters, so a crafted path cannot forge log lines.
std::string loggable(std::string_view text);

} // namespace halvorin::account
