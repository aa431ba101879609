#pragma once

#include "core/result.h"
#include "store/sqlite_connection.h"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace halvorin::account {

// A fixed set of connections shared by the request threads; with WAL, readers on separate
// connections do not wait for each other or for the writer.
class SqlitePool {
  public:
    class Lease {
      public:
        Lease(SqlitePool& pool, std::unique_ptr<SqliteConnection> connection)
            : m_pool(pool), m_connection(std::move(connection)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { m_pool.give_back(std::move(m_connection)); }
        SqliteConnection& operator*() { return *m_connection; }
        SqliteConnection* operator->() { return m_connection.get(); }

      private:
        SqlitePool& m_pool;
        std::unique_ptr<SqliteConnection> m_connection;
    };

    static Result<std::unique_ptr<SqlitePool>> open(const std::filesystem::path& path,
                                                    std::size_t size);

    Lease acquire();

  private:
    SqlitePool() = default;
    void give_back(std::unique_ptr<SqliteConnection> connection);

    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<SqliteConnection>> m_idle;
};

} // namespace halvorin::account
