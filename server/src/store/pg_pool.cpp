/*
 * Opens a fixed set of connections up front and lends them out: acquire waits until one is idle,
 * and the lease's destructor returns it through give_back, which wakes one waiter.
 */
#include "store/pg_pool.h"

#include <algorithm>

namespace halvorin::account {

Result<std::unique_ptr<PgPool>> PgPool::open(const std::string& url, std::size_t size,
                                             const PgTimeouts& timeouts) {
    std::unique_ptr<PgPool> pool(new PgPool());
    // A size of 0 still opens one connection, or acquire would wait forever.
    for (std::size_t index = 0; index < std::max<std::size_t>(size, 1); ++index) {
        auto connection = PgConnection::open(url, timeouts);
        if (!connection) {
            return std::move(connection).problem();
        }
        pool->m_idle.push_back(std::move(connection).value());
    }
    return pool;
}

PgPool::Lease PgPool::acquire() {
    std::unique_ptr<PgConnection> connection;
    {
        // The mutex is released before usable(), so a slow reconnect holds up only this caller.
        std::unique_lock lock(m_mutex);
        m_returned.wait(lock, [this] { return !m_idle.empty(); });
        connection = std::move(m_idle.back());
        m_idle.pop_back();
    }
    (void)connection->usable();
    return Lease(*this, std::move(connection));
}

void PgPool::give_back(std::unique_ptr<PgConnection> connection) {
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(connection));
    }
    m_returned.notify_one();
}

} // namespace halvorin::account
