#pragma once

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace halvorin::account {

// A prepared statement in use: bindings and the cursor are cleared when it goes out of scope,
// so the cached statement is ready for its next user.
class SqliteQuery {
  public:
    SqliteQuery(sqlite3* database, sqlite3_stmt* statement)
        : m_database(database), m_statement(statement) {}
    SqliteQuery(const SqliteQuery&) = delete;
    SqliteQuery& operator=(const SqliteQuery&) = delete;
    ~SqliteQuery();

    // Parameters are numbered from 1, as in SQL.
    SqliteQuery& bind(int index, std::int64_t value);
    SqliteQuery& bind(int index, std::string_view text);
    SqliteQuery& bind(int index, std::span<const unsigned char> blob);
    SqliteQuery& bind_null(int index);

    // True while a row is ready.
    Result<bool> step();
    // Runs a statement that yields no rows.
    Result<void> run();
    // Makes the statement ready to run again with new bindings.
    void reset();

    std::int64_t integer(int column) const;
    std::string text(int column) const;
    bool is_null(int column) const;
    std::vector<unsigned char> blob(int column) const;

  private:
    sqlite3* m_database;
    sqlite3_stmt* m_statement;
    int m_bind_failure = 0;
};

// One database connection, used by one thread at a time; keeps its prepared statements.
class SqliteConnection {
  public:
    static Result<std::unique_ptr<SqliteConnection>> open(const std::filesystem::path& path);
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    ~SqliteConnection();

    Result<void> execute(const char* sql);
    // The statement is prepared once per connection and kept; sql must be a string literal.
    Result<std::unique_ptr<SqliteQuery>> query(const char* sql);

    // Rows that the last INSERT, UPDATE or DELETE changed.
    std::int64_t changes() const;
    // Whether the last failure came from a UNIQUE or PRIMARY KEY constraint.
    bool last_failure_was_uniqueness() const;

  private:
    explicit SqliteConnection(sqlite3* database) : m_database(database) {}

    sqlite3* m_database;
    std::map<const char*, sqlite3_stmt*> m_statements;
};

Problem sqlite_problem(sqlite3* database, std::string_view doing);

} // namespace halvorin::account
