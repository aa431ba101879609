#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace halvorin::account {

// A mutex taken in the order it was asked for. std::mutex lets a thread that just let go take
// it again at once, so under steady pushes one request could wait many turns; here none
// waits longer than the queue before it.
class FifoMutex {
  public:
    void lock() {
        std::unique_lock guard(m_mutex);
        const std::uint64_t ticket = m_next++;
        m_turn.wait(guard, [&] { return m_serving == ticket; });
    }

    void unlock() {
        {
            const std::lock_guard guard(m_mutex);
            ++m_serving;
        }
        m_turn.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::uint64_t m_next = 0;
    std::uint64_t m_serving = 0;
};

} // namespace halvorin::account
