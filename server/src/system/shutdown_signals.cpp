#include "system/shutdown_signals.h"

#include <csignal>
#include <pthread.h>

namespace halvorin::account {

namespace {

sigset_t shutdown_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

ShutdownSignals::ShutdownSignals() {
    const sigset_t set = shutdown_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

ShutdownSignals::~ShutdownSignals() {
    stop_watching();
}

void ShutdownSignals::on_signal(std::function<void()> action) {
    m_watcher = std::thread([action = std::move(action)] {
        const sigset_t set = shutdown_set();
        int received = 0;
        sigwait(&set, &received);
        action();
    });
}

void ShutdownSignals::stop_watching() {
    if (!m_watcher.joinable()) {
        return;
    }
    // The watcher may still wait; a signal of our own wakes it. If a real one already came,
    // this one stays pending and blocked, which is harmless at exit.
    pthread_kill(m_watcher.native_handle(), SIGTERM);
    m_watcher.join();
}

} // namespace halvorin::account
