#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace halvorin::account {

// Open connections per peer address, so that one address cannot take every socket.
class ConnectionCount {
  public:
    explicit ConnectionCount(std::size_t per_address) : m_per_address(per_address) {}

    // Held for as long as the connection is open.
    class Ticket {
      public:
        Ticket(ConnectionCount& count, std::string address)
            : m_count(count), m_address(std::move(address)) {}
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { m_count.release(m_address); }

      private:
        ConnectionCount& m_count;
        std::string m_address;
    };

    // Null once the address has as many connections open as it may.
    std::unique_ptr<Ticket> admit(const std::string& address);

  private:
    void release(const std::string& address);

    std::size_t m_per_address;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::size_t> m_open;
};

} // namespace halvorin::account
