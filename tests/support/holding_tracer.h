#pragma once

#include <sys/types.h>

namespace halvorin::testing {

// A process of its own that traces `traced` and never waits for it. Once killed, `traced`
// stays a zombie that only the tracer may reap, so its parent cannot see it end: the stand-in
// for a process held in the system. It lets go when it ends, at the latest after a minute.
class HoldingTracer {
  public:
    explicit HoldingTracer(pid_t traced);
    HoldingTracer(const HoldingTracer&) = delete;
    HoldingTracer& operator=(const HoldingTracer&) = delete;
    ~HoldingTracer() { let_go(); }

    // False where this system does not let us trace the process.
    bool holding() const { return m_holding; }
    // Ends the tracer, which hands `traced` back to its parent.
    void let_go();

  private:
    pid_t m_tracer = -1;
    bool m_holding = false;
};

} // namespace halvorin::testing
