/*
 * Wraps SQLite's C interface in a connection that keeps its prepared statements and a short-lived
 * query that borrows one of them. A caller asks the connection for a query, chains its binds,
 * steps to a row and reads that row's columns; destroying the query readies the statement for its
 * next user. A failed bind is held back until step() reports it, while failures to open, prepare,
 * execute or step become a Problem through sqlite_problem. Queries must be gone before their
 * connection, which finalizes the statements they point to.
 */
#include "store/sqlite_connection.h"

#include "ops/metrics.h"

#include <sqlite3.h>

namespace halvorin::account {

Problem sqlite_problem(sqlite3* database, std::string_view doing) {
    std::string text = "database: ";
    text += doing;
    text += ": ";
    text += database != nullptr ? sqlite3_errmsg(database) : "out of memory";
    // A taken name is an answer, not a failure of the database.
    if (database == nullptr || (sqlite3_errcode(database) & 0xff) != SQLITE_CONSTRAINT) {
        // Extended codes keep the primary code in their low byte: SQLITE_CONSTRAINT_UNIQUE is
        // 2067, and 2067 & 0xff is 19, SQLITE_CONSTRAINT, so it is not counted.
        process_metrics().database_error();
    }
    return problem(ProblemKind::Internal, std::move(text));
}

SqliteQuery::~SqliteQuery() {
    reset();
}

void SqliteQuery::reset() {
    // The result only repeats the last step's error. A reset keeps the bindings, so they are
    // cleared separately, or a parameter left unbound next time would reuse the old value.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_bind_failure = SQLITE_OK;
}

SqliteQuery& SqliteQuery::bind(int index, std::int64_t value) {
    const int code = sqlite3_bind_int64(m_statement, index, value);
    // The first failure is kept, so a later good bind in the chain cannot hide it from step().
    m_bind_failure = m_bind_failure != SQLITE_OK ? m_bind_failure : code;
    return *this;
}

SqliteQuery& SqliteQuery::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go before the
    // statement runs.
    const int code = sqlite3_bind_text64(m_statement, index, text.data(), text.size(),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
    m_bind_failure = m_bind_failure != SQLITE_OK ? m_bind_failure : code;
    return *this;
}

SqliteQuery& SqliteQuery::bind(int index, std::span<const unsigned char> blob) {
    const int code =
        sqlite3_bind_blob64(m_statement, index, blob.data(), blob.size(), SQLITE_TRANSIENT);
    m_bind_failure = m_bind_failure != SQLITE_OK ? m_bind_failure : code;
    return *this;
}

SqliteQuery& SqliteQuery::bind_null(int index) {
    const int code = sqlite3_bind_null(m_statement, index);
    m_bind_failure = m_bind_failure != SQLITE_OK ? m_bind_failure : code;
    return *this;
}

Result<bool> SqliteQuery::step() {
    if (m_bind_failure != SQLITE_OK) {
        return problem(ProblemKind::Internal,
                       std::string("database: binding a value: ") + sqlite3_errstr(m_bind_failure));
    }
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW) {
        return true;
    }
    if (code == SQLITE_DONE) {
        return false;
    }
    return sqlite_problem(m_database, "running a statement");
}

Result<void> SqliteQuery::run() {
    auto stepped = step();
    if (!stepped) {
        return std::move(stepped).problem();
    }
    return Done{};
}

std::int64_t SqliteQuery::integer(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

std::string SqliteQuery::text(int column) const {
    // The text is fetched before its size, since fetching may convert the value to UTF-8 and
    // change its length.
    const auto* data = sqlite3_column_text(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    return data == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

bool SqliteQuery::is_null(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

std::vector<unsigned char> SqliteQuery::blob(int column) const {
    const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    // SQLite gives a null pointer for a zero-length blob as well as for NULL; is_null() tells them
    // apart.
    return data == nullptr ? std::vector<unsigned char>()
                           : std::vector<unsigned char>(data, data + size);
}

Result<std::unique_ptr<SqliteConnection>>
SqliteConnection::open(const std::filesystem::path& path) {
    sqlite3* database = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &database,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                         SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                     nullptr);
    if (code != SQLITE_OK) {
        Problem failed = sqlite_problem(database, "opening " + path.string());
        // A failed open can still leave a handle, which holds the message and must be closed after
        // it is read.
        sqlite3_close(database);
        return failed;
    }
    sqlite3_extended_result_codes(database, 1);
    sqlite3_busy_timeout(database, 5000);
    return std::unique_ptr<SqliteConnection>(new SqliteConnection(database));
}

SqliteConnection::~SqliteConnection() {
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    for (auto& [sql, statement] : m_statements) {
        sqlite3_finalize(statement);
    }
    sqlite3_close(m_database);
}

Result<void> SqliteConnection::execute(const char* sql) {
    // The text may hold several statements; they run in order up to the first failure, and those
    // before it are undone only by a rollback.
    if (sqlite3_exec(m_database, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return sqlite_problem(m_database, sql);
    }
    return Done{};
}

Result<std::unique_ptr<SqliteQuery>> SqliteConnection::query(const char* sql) {
    // The key is the literal's address, not its text. Queries from one literal share a cursor and
    // bindings, so only one may be live at a time.
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(m_database, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement,
                               nullptr) != SQLITE_OK) {
            return sqlite_problem(m_database, "preparing a statement");
        }
        found = m_statements.emplace(sql, statement).first;
    }
    return std::make_unique<SqliteQuery>(m_database, found->second);
}

std::int64_t SqliteConnection::changes() const {
    return sqlite3_changes64(m_database);
}

bool SqliteConnection::last_failure_was_uniqueness() const {
    // This reads the connection's latest error, so ask before another call on it replaces that.
    const int code = sqlite3_extended_errcode(m_database);
    return code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY;
}

} // namespace halvorin::account
