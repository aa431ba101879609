/*
 * Opens the service's database on a connection of its own, so that tests can count rows, read raw
 * content or run SQL without going through the service. A non-empty database_url selects
 * PostgreSQL through libpq; otherwise the SQLite file is used. Each call opens a connection and
 * closes it before returning, with smart pointers releasing it when an error is thrown.
 */
#include "support/database_peek.h"

#include <fstream>
#include <iterator>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>

namespace halvorin::account::testing {

namespace {

struct PgClose {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct PgClear {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgLink = std::unique_ptr<PGconn, PgClose>;
using PgAnswer = std::unique_ptr<PGresult, PgClear>;

PgLink connect(const Options& service) {
    // libpq hands out a connection object even when connecting fails, and it must still be
    // finished. Owning it before the check covers the throw, which copies the message first.
    PgLink connection(PQconnectdb(service.database_url.c_str()));
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        throw std::runtime_error(PQerrorMessage(connection.get()));
    }
    return connection;
}

// The first column of each row.
std::vector<std::string> pg_column(PGconn* connection, const std::string& sql) {
    const PgAnswer answer(PQexec(connection, sql.c_str()));
    std::vector<std::string> values;
    // A failed query and one without rows both give an empty list, so callers have to know which
    // one is possible.
    if (PQresultStatus(answer.get()) != PGRES_TUPLES_OK) {
        return values;
    }
    for (int row = 0; row < PQntuples(answer.get()); ++row) {
        // The values are copied because the result's memory goes with answer. An SQL NULL arrives
        // as an empty string.
        values.emplace_back(PQgetvalue(answer.get(), row, 0));
    }
    return values;
}

struct SqliteClose {
    void operator()(sqlite3* connection) const { sqlite3_close(connection); }
};

std::unique_ptr<sqlite3, SqliteClose> open_sqlite(const Options& service, int flags) {
    sqlite3* connection = nullptr;
    // SQLite usually sets the handle even on failure, so it is closed before throwing.
    if (sqlite3_open_v2(service.database.c_str(), &connection, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(connection);
        throw std::runtime_error("cannot open " + service.database.string());
    }
    return std::unique_ptr<sqlite3, SqliteClose>(connection);
}

} // namespace

long long count_rows(const Options& service, const std::string& table) {
    const std::string sql = "SELECT count(*) FROM " + table;
    if (!service.database_url.empty()) {
        // The temporary connection lives until the end of this statement, long enough for
        // pg_column to copy the values. A count always yields one row, so an empty list means that
        // the query failed, as for a missing table.
        const auto counts = pg_column(connect(service).get(), sql);
        return counts.empty() ? -1 : std::stoll(counts.front());
    }
    const auto connection = open_sqlite(service, SQLITE_OPEN_READONLY);
    sqlite3_stmt* statement = nullptr;
    long long count = -1;
    // For a missing table the prepare step fails, the count stays -1 and the statement stays null,
    // which sqlite3_finalize accepts.
    if (sqlite3_prepare_v2(connection.get(), sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        count = sqlite3_column_int64(statement, 0);
    }
    // Finalize before the connection goes: sqlite3_close refuses to close while a statement is
    // still open.
    sqlite3_finalize(statement);
    return count;
}

std::string raw_database_bytes(const Options& service) {
    std::string bytes;
    if (!service.database_url.empty()) {
        const PgLink connection = connect(service);
        for (const std::string& table :
             pg_column(connection.get(),
                       "SELECT tablename FROM pg_tables WHERE schemaname = current_schema()")) {
            // Casting the whole row to text covers its columns without naming them. The table
            // names were copied out, so the same connection can run these queries.
            for (const std::string& row :
                 pg_column(connection.get(), "SELECT t::text FROM " + table + " AS t")) {
                bytes += row;
                bytes += '\n';
            }
        }
        return bytes;
    }
    // Recent writes may still be only in the WAL file. If there is no such file, the stream fails
    // to open and adds nothing.
    for (const std::string suffix : {"", "-wal"}) {
        std::ifstream file(service.database.string() + suffix, std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return bytes;
}

void run_sql(const Options& service, const std::string& sql) {
    if (!service.database_url.empty()) {
        const PgLink connection = connect(service);
        const PgAnswer answer(PQexec(connection.get(), sql.c_str()));
        // Only statements that return no rows pass here; a SELECT would report PGRES_TUPLES_OK and
        // throw.
        if (PQresultStatus(answer.get()) != PGRES_COMMAND_OK) {
            throw std::runtime_error(PQerrorMessage(connection.get()));
        }
        return;
    }
    // Without SQLITE_OPEN_CREATE, a wrong path is an error instead of a new empty database.
    const auto connection = open_sqlite(service, SQLITE_OPEN_READWRITE);
    char* message = nullptr;
    if (sqlite3_exec(connection.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // Copy the message before freeing it, since SQLite allocated it.
        const std::string text = message == nullptr ? "failed" : message;
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}

} // namespace halvorin::account::testing
