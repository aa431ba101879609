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
    sigaddset(&set, SIGHUP);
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

void ShutdownSignals::on_signal(std::function<void()> stop, std::function<void()> reload) {
    m_watcher = std::thread([stop = std::move(stop), reload = std::move(reload)] {
        const sigset_t set = shutdown_set();
        while (true) {
            int received = 0;
            sigwait(&set, &received);
            if (received != SIGHUP) {
                break;
            }
            reload();
        }
        stop();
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
