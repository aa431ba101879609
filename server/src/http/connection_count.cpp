/*
 * Counts open connections per address under one mutex: admit() raises the count and hands out a
 * Ticket, whose destructor calls release() to lower it.
 */
#include "http/connection_count.h"

namespace halvorin::account {

std::unique_ptr<ConnectionCount::Ticket> ConnectionCount::admit(const std::string& address) {
    {
        const std::lock_guard lock(m_mutex);
        std::size_t& open = m_open[address];
        if (open >= m_per_address) {
            // With a limit of 0, operator[] has just made this entry; a refused address must not
            // stay in the map.
            if (open == 0) {
                m_open.erase(address);
            }
            return nullptr;
        }
        ++open;
    }
    return std::make_unique<Ticket>(*this, address);
}

void ConnectionCount::release(const std::string& address) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_open.find(address);
    if (found != m_open.end() && --found->second == 0) {
        m_open.erase(found);
    }
}

} // namespace halvorin::account
