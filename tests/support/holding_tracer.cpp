#include "support/holding_tracer.h"

#include <csignal>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvorin::testing {

HoldingTracer::HoldingTracer(pid_t traced) {
    int ready[2];
    if (::pipe(ready) != 0) {
        return;
    }
    m_tracer = ::fork();
    if (m_tracer == 0) {
        // Holding a pipe of the test's open would keep its other end from seeing the end.
        const int kept = ::dup2(ready[1], 3) == 3 ? 3 : ready[1];
        ::close_range(static_cast<unsigned>(kept) + 1, ~0U, 0);
        // Should the test never let go, the traced process must not stay held for good.
        ::alarm(60);
        const char attached = ::ptrace(PTRACE_SEIZE, traced, nullptr, nullptr) == 0 ? 1 : 0;
        if (::write(kept, &attached, 1) != 1 || attached == 0) {
            ::_exit(1);
        }
        for (;;) {
            ::pause();
        }
    }
    ::close(ready[1]);
    char attached = 0;
    m_holding = m_tracer > 0 && ::read(ready[0], &attached, 1) == 1 && attached == 1;
    ::close(ready[0]);
}

void HoldingTracer::let_go() {
    if (m_tracer <= 0) {
        return;
    }
    ::kill(m_tracer, SIGKILL);
    ::waitpid(m_tracer, nullptr, 0);
    m_tracer = -1;
}

} // namespace halvorin::testing
