#pragma once

#include "core/result.h"
#include "store/pg_connection.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace halvorin::account {

// A fixed set of connections, one per request thread, so that no request waits for a
// connection while another thread of this instance holds one.
class PgPool {
  public:
    class Lease {
      public:
        Lease(PgPool& pool, std::unique_ptr<PgConnection> connection)
            : m_pool(pool), m_connection(std::move(connection)) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { m_pool.give_back(std::move(m_connection)); }
        PgConnection& operator*() { return *m_connection; }
        PgConnection* operator->() { return m_connection.get(); }

      private:
        PgPool& m_pool;
        std::unique_ptr<PgConnection> m_connection;
    };

    static Result<std::unique_ptr<PgPool>> open(const std::string& url, std::size_t size,
                                                const PgTimeouts& timeouts = {});

    // A connection lost since its last use connects again first; if that fails, its
    // statements fail until a later lease succeeds.
    Lease acquire();

  private:
    PgPool() = default;
    void give_back(std::unique_ptr<PgConnection> connection);

    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<PgConnection>> m_idle;
};

} // namespace halvorin::account
