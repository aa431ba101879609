#pragma once

#include <functional>
#include <thread>

namespace halvorin::account {

// Turns SIGTERM and SIGINT into a call on a thread of its own, where stopping the server is
// safe (a signal handler may do almost nothing). Build it before any other thread starts.
class ShutdownSignals {
  public:
    ShutdownSignals();
    ShutdownSignals(const ShutdownSignals&) = delete;
    ShutdownSignals& operator=(const ShutdownSignals&) = delete;
    ~ShutdownSignals();

    void on_signal(std::function<void()> action);
    // Ends the watching thread if no signal came.
    void stop_watching();

  private:
    std::thread m_watcher;
};

} // namespace halvorin::account
