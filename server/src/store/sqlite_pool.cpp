/*
 * Opens all connections up front and lends them out one by one: acquire() waits until one is idle,
 * and the destructor of the Lease hands it back and wakes a waiter.
 */
#include "store/sqlite_pool.h"

#include "store/sqlite_schema.h"

#include <algorithm>

namespace halvorin::account {

Result<std::unique_ptr<SqlitePool>> SqlitePool::open(const std::filesystem::path& path,
                                                     std::size_t size) {
    std::unique_ptr<SqlitePool> pool(new SqlitePool());
    // A size of 0 still opens one connection, as acquire() would otherwise wait forever.
    for (std::size_t index = 0; index < std::max<std::size_t>(size, 1); ++index) {
        auto connection = SqliteConnection::open(path);
        if (!connection) {
            return std::move(connection).problem();
        }
        // The first connection sets WAL mode and makes the tables before the others open the file;
        // those need just their own settings.
        const auto prepared =
            index == 0 ? prepare_database(**connection) : prepare_connection(**connection);
        if (!prepared) {
            return prepared.problem();
        }
        pool->m_idle.push_back(std::move(connection).value());
    }
    return pool;
}

SqlitePool::Lease SqlitePool::acquire() {
    std::unique_lock lock(m_mutex);
    m_returned.wait(lock, [this] { return !m_idle.empty(); });
    auto connection = std::move(m_idle.back());
    m_idle.pop_back();
    return Lease(*this, std::move(connection));
}

void SqlitePool::give_back(std::unique_ptr<SqliteConnection> connection) {
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(connection));
    }
    // Notified after the mutex is released, so the woken thread can take it at once.
    m_returned.notify_one();
}

} // namespace halvorin::account
