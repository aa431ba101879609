#pragma once

#include <functional>
#include <thread>

namespace halvorin::account {

// Turns SIGTERM and SIGINT into a call on a thread of its own, where stopping the server is
// safe (a signal handler may do almost nothing), and each SIGHUP into a call of reload there.
// Build it before any other thread starts.
class ShutdownSignals {
  public:
    ShutdownSignals();
    ShutdownSignals(const ShutdownSignals&) = delete;
    ShutdownSignals& operator=(const ShutdownSignals&) = delete;
    ~ShutdownSignals();

    void on_signal(
        std::function<void()> stop, std::function<void()> reload = [] {});
    // Ends the watching thread if no signal came.
    void stop_watching();

  private:
    std::thread m_watcher;
};

} // namespace halvorin::account
