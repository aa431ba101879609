#pragma once

#include "core/result.h"
#include "store/pg_params.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// libpq's PGconn and PGresult.
struct pg_conn;
struct pg_result;

namespace halvorin::account {

// The rows of one answer, every column in binary form.
class PgRows {
  public:
    explicit PgRows(pg_result* result = nullptr) : m_result(result) {}
    PgRows(PgRows&& other) noexcept : m_result(other.m_result) { other.m_result = nullptr; }
    PgRows& operator=(PgRows&& other) noexcept;
    PgRows(const PgRows&) = delete;
    PgRows& operator=(const PgRows&) = delete;
    ~PgRows();

    int size() const;
    bool is_null(int row, int column) const;
    // bigint or integer.
    std::int64_t integer(int row, int column) const;
    bool boolean(int row, int column) const;
    std::string text(int row, int column) const;
    std::vector<unsigned char> bytes(int row, int column) const;
    // A bigint[] column.
    std::vector<std::int64_t> integers(int row, int column) const;

  private:
    std::string_view raw(int row, int column) const;

    pg_result* m_result;
};

// One prepared statement with its parameters, for a batch.
struct PgStatement {
    // A string literal: its address names the prepared statement.
    const char* sql;
    PgParams params;
};

// What the server says when two transactions cannot both go on: the one that gets it may
// simply run again.
// Unavailable: the server did not answer in time, or the connection broke; worth trying again
// later, not at once.
enum class PgFailure { None, Other, Uniqueness, Contention, BadText, Unavailable };

// How long the server may take, so that an instance cut off while it holds an account's lock
// blocks nobody for long and a server that answers nothing holds no request for ever.
struct PgTimeouts {
    // libpq counts whole seconds, 2 at least.
    std::chrono::seconds connect{5};
    std::chrono::milliseconds statement{10000};
    std::chrono::milliseconds lock{5000};
    std::chrono::milliseconds idle_in_transaction{30000};
    // Idle time before the first TCP keepalive probe; a third of it between probes, three lost
    // end the connection.
    std::chrono::seconds keepalive{30};

    // This side's own wait for any answer: past the server's statement limit, the server
    // itself is not answering (stopped, or cut off).
    std::chrono::milliseconds answer() const { return statement + std::chrono::seconds(2); }
};

// One connection to the server, used by one thread at a time; keeps its prepared statements.
class PgConnection {
  public:
    static Result<std::unique_ptr<PgConnection>> open(const std::string& url,
                                                      const PgTimeouts& timeouts = {});
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;
    ~PgConnection();

    // SQL without parameters, possibly several statements (the schema, for one).
    Result<void> execute(const char* sql);
    // Prepared once per connection; sql must be a string literal.
    Result<PgRows> query(const char* sql, const PgParams& params = {});
    // The statements in one round trip, stopping at the first that fails; answers the rows of
    // the last one.
    Result<PgRows> batch(const std::vector<PgStatement>& statements);

    // What the last failure was, for the store to tell a taken name or a clash from the rest.
    PgFailure last_failure() const { return m_last_failure; }

    // Rolls back a transaction that a failure left open, if any.
    void abandon();
    // After the server went away or restarted: connects again, forgetting prepared statements.
    bool usable();

  private:
    PgConnection(std::string url, const PgTimeouts& timeouts, pg_conn* connection)
        : m_url(std::move(url)), m_timeouts(timeouts), m_connection(connection) {}

    Result<void> prepare(const char* sql);
    Result<void> send(const PgStatement& statement);
    Problem failed(pg_result* result, std::string_view doing);
    // Waits, up to the answer time, until a result can be read without blocking; false when
    // none came in time or the connection broke, which then is closed.
    bool await_result();
    // Every result of what was sent, the first failure winning; the last one's rows.
    Result<PgRows> take_results(std::string_view doing);
    void drop_connection();

    std::string m_url;
    PgTimeouts m_timeouts;
    pg_conn* m_connection;
    std::map<const char*, std::string> m_prepared;
    PgFailure m_last_failure = PgFailure::None;
    bool m_needs_reset = false;
};

} // namespace halvorin::account
