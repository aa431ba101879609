#pragma once

#include "core/result.h"
#include "store/pg_params.h"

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
enum class PgFailure { None, Other, Uniqueness, Contention, BadText };

// One connection to the server, used by one thread at a time; keeps its prepared statements.
class PgConnection {
  public:
    static Result<std::unique_ptr<PgConnection>> open(const std::string& url);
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
    PgConnection(std::string url, pg_conn* connection)
        : m_url(std::move(url)), m_connection(connection) {}

    Result<void> prepare(const char* sql);
    Result<void> send(const PgStatement& statement);
    Problem failed(pg_result* result, std::string_view doing);

    std::string m_url;
    pg_conn* m_connection;
    std::map<const char*, std::string> m_prepared;
    PgFailure m_last_failure = PgFailure::None;
    bool m_needs_reset = false;
};

} // namespace halvorin::account
