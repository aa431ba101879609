#pragma once

#include "core/result.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace halvorin::account {

// Each password hash takes 64 MiB while it runs: at most `at_once` run together, at most
// `waiting` more wait their turn, and any beyond those are refused as busy, so the memory
// they take stays bounded however many threads ask.
class HashGate {
  public:
    HashGate(std::size_t at_once, std::size_t waiting)
        : m_at_once(at_once), m_max_waiting(waiting) {}

    class Turn {
      public:
        explicit Turn(HashGate& gate) : m_gate(gate) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { m_gate.leave(); }

      private:
        HashGate& m_gate;
    };

    // Waits for a turn; null when too many wait already.
    std::unique_ptr<Turn> enter();
    std::size_t waiting() const;

    Result<std::string> hash(std::string_view password);
    Result<bool> matches(const std::string& stored_hash, std::string_view password);

  private:
    void leave();

    std::size_t m_at_once;
    std::size_t m_max_waiting;
    mutable std::mutex m_mutex;
    std::condition_variable m_turns;
    std::size_t m_running = 0;
    std::size_t m_waiting = 0;
};

} // namespace halvorin::account
