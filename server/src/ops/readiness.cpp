/*
 * Answers whether the database responds within a time limit, on a connection opened and closed in
 * the same call. make_readiness() picks the SQLite probe when no database URL is set and the
 * PostgreSQL one otherwise; making either touches no database. The SQLite probe opens the file
 * read-only and runs one query. The PostgreSQL probe connects and then queries against one
 * deadline, waiting for the socket in wait_for() between libpq's steps. A failed step gives false,
 * with no reason kept.
 */
#include "ops/readiness.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sqlite3.h>

namespace halvorin::account {

namespace {

using Steady = std::chrono::steady_clock;

class SqliteReadiness final : public Readiness {
  public:
    explicit SqliteReadiness(std::filesystem::path path) : m_path(std::move(path)) {}

    // A read in WAL mode waits for no writer; only the busy time-out of a checkpoint that
    // truncates the log could hold it, and it is bounded by within.
    bool ready(std::chrono::milliseconds within) override {
        sqlite3* database = nullptr;
        bool answered = false;
        // Read-only, without the create flag: a missing file fails the probe instead of becoming
        // an empty database.
        if (sqlite3_open_v2(m_path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_busy_timeout(database, static_cast<int>(within.count()));
            // An empty table still answers, with one null row; a missing table fails.
            answered = sqlite3_exec(database, "SELECT max(version) FROM schema_version", nullptr,
                                    nullptr, nullptr) == SQLITE_OK;
        }
        // SQLite may hand back a handle even when the open fails, so it is closed either way;
        // closing null does nothing.
        sqlite3_close(database);
        return answered;
    }

  private:
    std::filesystem::path m_path;
};

// Waits for the connection's socket within the deadline.
bool wait_for(PGconn* connection, short events, Steady::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    // A negative time-out would make poll wait without end. The cast drops fractions, so 0.7 ms
    // left counts as none.
    if (left <= 0) {
        return false;
    }
    pollfd socket{PQsocket(connection), events, 0};
    return socket.fd >= 0 && poll(&socket, 1, static_cast<int>(left)) == 1;
}

class PgReadiness final : public Readiness {
  public:
    explicit PgReadiness(std::string url) : m_url(std::move(url)) {}

    // libpq's asynchronous calls, so that a server that stopped answering costs the deadline
    // and nothing more.
    bool ready(std::chrono::milliseconds within) override {
        // Connecting and querying share it: of 1000 ms, a connection that takes 700 leaves 300 for
        // the answer.
        const auto deadline = Steady::now() + within;
        PGconn* connection = PQconnectStart(m_url.c_str());
        const bool answered =
            connection != nullptr && connect(connection, deadline) && answers(connection, deadline);
        PQfinish(connection);
        return answered;
    }

  private:
    static bool connect(PGconn* connection, Steady::time_point deadline) {
        if (PQstatus(connection) == CONNECTION_BAD) {
            return false;
        }
        // libpq wants the first wait to be for writing, before PQconnectPoll is first called.
        for (PostgresPollingStatusType state = PGRES_POLLING_WRITING;;) {
            if (state == PGRES_POLLING_OK) {
                return true;
            }
            if (state == PGRES_POLLING_FAILED) {
                return false;
            }
            if (!wait_for(connection, state == PGRES_POLLING_READING ? POLLIN : POLLOUT,
                          deadline)) {
                return false;
            }
            state = PQconnectPoll(connection);
        }
    }

    static bool answers(PGconn* connection, Steady::time_point deadline) {
        if (PQsendQuery(connection, "SELECT 1") != 1) {
            return false;
        }
        bool good = true;
        while (true) {
            while (PQisBusy(connection) == 1) {
                if (!wait_for(connection, POLLIN, deadline) || PQconsumeInput(connection) != 1) {
                    return false;
                }
            }
            PGresult* result = PQgetResult(connection);
            if (result == nullptr) {
                break;
            }
            good = good && PQresultStatus(result) == PGRES_TUPLES_OK;
            PQclear(result);
        }
        return good;
    }

    std::string m_url;
};

} // namespace

std::unique_ptr<Readiness> make_readiness(const Options& options) {
    if (options.database_url.empty()) {
        return std::make_unique<SqliteReadiness>(options.database);
    }
    return std::make_unique<PgReadiness>(options.database_url);
}

} // namespace halvorin::account
