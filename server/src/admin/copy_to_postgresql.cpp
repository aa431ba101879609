/*
 * Copies the tables of a SQLite database row by row into an empty PostgreSQL schema, over one
 * connection to each. Both databases are first opened through their stores and closed again, then
 * reopened raw: the source read-only, the target inside one transaction. For each table the
 * columns known to both sides are worked out, every row is turned into PostgreSQL's text form and
 * inserted with its original numbers, and at the end the identity sequences are moved past those
 * numbers. A failure returns before COMMIT, and closing the target connection then makes the
 * server roll everything back.
 */
#include "admin/copy_to_postgresql.h"

#include "store/pg_pool.h"
#include "store/pg_store.h"
#include "store/sqlite_store.h"

#include <algorithm>
#include <libpq-fe.h>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace halvorin::account {

namespace {

// Tables that others refer to come first; any table added later follows, by name.
constexpr const char* known_order[] = {
    "accounts", "machines", "sign_ins",       "records",
    "links",    "totp",     "recovery_codes", "second_step_tickets"};

// PQconnectdb hands out a connection object even when connecting fails, and that one has to be
// finished too. Finishing a connection with a transaction still open is also what undoes a copy
// that stopped halfway.
struct PgCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
// sqlite3_close refuses while statements are unfinalized, so each statement here is finalized
// before its connection goes.
struct SqliteCloser {
    void operator()(sqlite3* database) const { sqlite3_close(database); }
};
struct ResultCloser {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, ResultCloser>;

// PQerrorMessage tells of the connection's latest operation, so this has to be called before
// anything else runs on the connection.
Problem pg_failed(PGconn* connection, const std::string& doing) {
    return problem(ProblemKind::Internal,
                   "PostgreSQL: " + doing + ": " + PQerrorMessage(connection));
}

// Runs one statement with its values sent apart from the SQL text, so they need no quoting. No
// parameter types are given: the server infers them from the columns or functions they are used
// with, which is why text forms are enough.
Result<PgResult> pg_run(PGconn* connection, const std::string& sql,
                        const std::vector<std::optional<std::string>>& values = {}) {
    // These pointers look into the strings of values, which outlive the call; a null pointer is
    // how libpq takes an SQL NULL.
    std::vector<const char*> params;
    for (const auto& value : values) {
        params.push_back(value ? value->c_str() : nullptr);
    }
    PgResult result(PQexecParams(connection, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                 params.data(), nullptr, nullptr, 0));
    // A statement without a result set, such as INSERT, ends in PGRES_COMMAND_OK, and a SELECT in
    // PGRES_TUPLES_OK, even with no rows.
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // Names the statement by its start: INSERT INTO and its space fill positions 0 to 11, so
        // the next space from 12 on ends the quoted table name. BEGIN is shorter than that, the
        // search finds nothing, and the whole text is taken.
        return pg_failed(connection, sql.substr(0, sql.find(' ', 12)));
    }
    return result;
}

// PostgreSQL folds unquoted names to lower case and trips over reserved words; quotes keep the
// name exactly as the catalog has it.
std::string identifier(const std::string& name) {
    return "\"" + name + "\"";
}

// A SQLite value as PostgreSQL's text form of the column's type.
std::optional<std::string> text_value(sqlite3_stmt* row, int column, const std::string& type) {
    // SQLite gives each value its own type, whatever its column declares, so the value decides
    // here and PostgreSQL's type only settles the boolean case.
    switch (sqlite3_column_type(row, column)) {
    case SQLITE_NULL:
        return std::nullopt;
    // The hex input form of bytea: the bytes 0x1f 0xa0 become \x1fa0, and an empty blob becomes \x
    // alone, which stays distinct from NULL.
    case SQLITE_BLOB: {
        static const char digits[] = "0123456789abcdef";
        const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(row, column));
        const int size = sqlite3_column_bytes(row, column);
        std::string text = "\\x";
        for (int index = 0; index < size; ++index) {
            text += digits[bytes[index] >> 4];
            text += digits[bytes[index] & 0xf];
        }
        return text;
    }
    case SQLITE_INTEGER:
        // SQLite keeps booleans as integers; any number but 0 becomes true.
        if (type == "boolean") {
            return sqlite3_column_int64(row, column) != 0 ? "true" : "false";
        }
        return std::to_string(sqlite3_column_int64(row, column));
    // Text and floating-point values; SQLite itself turns the latter into text.
    default:
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(row, column)),
                           static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
    }
}

// Answers the tables in the order they are to be filled. SQLite's own tables are left out, and so
// is schema_version, since the target's version is a matter of its own store.
std::vector<std::string> sqlite_tables(sqlite3* database) {
    std::vector<std::string> tables;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database,
                       "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                       "'sqlite_%' AND name <> 'schema_version' ORDER BY name",
                       -1, &statement, nullptr);
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    std::vector<std::string> ordered;
    // A known table missing from this database is skipped rather than reported.
    for (const char* name : known_order) {
        if (std::find(tables.begin(), tables.end(), name) != tables.end()) {
            ordered.emplace_back(name);
        }
    }
    // With accounts, links and a table named audit, the answer is accounts, links, audit. A new
    // table that a known one refers to therefore needs a place in known_order, or its rows would
    // arrive too late.
    for (const auto& name : tables) {
        if (std::find(ordered.begin(), ordered.end(), name) == ordered.end()) {
            ordered.push_back(name);
        }
    }
    return ordered;
}

// type is the data_type of information_schema, such as "boolean", which text_value compares with.
struct Column {
    std::string name;
    std::string type;
};

// The columns that both stores have, with PostgreSQL's type of each.
Result<std::vector<Column>> shared_columns(sqlite3* database, PGconn* connection,
                                           const std::string& table) {
    auto types = pg_run(connection,
                        "SELECT column_name, data_type FROM information_schema.columns "
                        "WHERE table_schema = current_schema() AND table_name = $1",
                        {table});
    if (!types) {
        return std::move(types).problem();
    }
    std::vector<Column> columns;
    sqlite3_stmt* statement = nullptr;
    const std::string info = "SELECT name FROM pragma_table_info(?1)";
    sqlite3_prepare_v2(database, info.c_str(), -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // Keeps SQLite's column order, which copy_table uses for both the SELECT and the INSERT. A
        // column found only in SQLite is not copied, and one found only in PostgreSQL gets its
        // default. A table PostgreSQL lacks has no rows here, so the list stays empty.
        for (int row = 0; row < PQntuples(types->get()); ++row) {
            if (name == PQgetvalue(types->get(), row, 0)) {
                columns.push_back(Column{name, PQgetvalue(types->get(), row, 1)});
            }
        }
    }
    sqlite3_finalize(statement);
    return columns;
}

Result<void> copy_table(sqlite3* database, PGconn* connection, const std::string& table) {
    auto columns = shared_columns(database, connection, table);
    if (!columns) {
        return std::move(columns).problem();
    }
    if (columns->empty()) {
        return problem(ProblemKind::Internal,
                       "PostgreSQL has no table " + table + " of this service's version");
    }
    std::string names;
    std::string placeholders;
    // For the columns id and name this builds "id", "name" and $1, $2; placeholders count from 1,
    // the index from 0.
    for (std::size_t index = 0; index < columns->size(); ++index) {
        names += (index == 0 ? "" : ", ") + identifier((*columns)[index].name);
        placeholders += (index == 0 ? "$" : ", $") + std::to_string(index + 1);
    }
    // Without OVERRIDING SYSTEM VALUE, an identity column GENERATED ALWAYS refuses given numbers.
    // Keeping the old numbers keeps references between tables right, but does not advance the
    // sequences; move_identities does that.
    const std::string insert = "INSERT INTO " + identifier(table) + " (" + names +
                               ") OVERRIDING SYSTEM VALUE VALUES (" + placeholders + ")";
    const std::string select = "SELECT " + names + " FROM " + identifier(table) + " ORDER BY rowid";
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(database, select.c_str(), -1, &rows, nullptr) != SQLITE_OK) {
        // WITHOUT ROWID tables have no rowid; their order is their key's.
        const std::string plain = "SELECT " + names + " FROM " + identifier(table);
        if (sqlite3_prepare_v2(database, plain.c_str(), -1, &rows, nullptr) != SQLITE_OK) {
            return problem(ProblemKind::Internal,
                           "cannot read " + table + ": " + sqlite3_errmsg(database));
        }
    }
    // Finalizes the statement on each way out, the returns inside the loop included.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(rows, sqlite3_finalize);
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(rows)) == SQLITE_ROW) {
        std::vector<std::optional<std::string>> values;
        for (std::size_t index = 0; index < columns->size(); ++index) {
            values.push_back(text_value(rows, static_cast<int>(index), (*columns)[index].type));
        }
        if (auto inserted = pg_run(connection, insert, values); !inserted) {
            return std::move(inserted).problem();
        }
    }
    // The loop also ends when reading fails; without this check a table cut short would pass for a
    // complete one and be committed.
    if (stepped != SQLITE_DONE) {
        return problem(ProblemKind::Internal,
                       "cannot read " + table + ": " + sqlite3_errmsg(database));
    }
    return Done{};
}

// Identity columns go on after the highest number copied.
Result<void> move_identities(PGconn* connection) {
    auto identities =
        pg_run(connection, "SELECT table_name, column_name FROM information_schema.columns "
                           "WHERE table_schema = current_schema() AND is_identity = 'YES'");
    if (!identities) {
        return std::move(identities).problem();
    }
    for (int row = 0; row < PQntuples(identities->get()); ++row) {
        const std::string table = PQgetvalue(identities->get(), row, 0);
        const std::string column = PQgetvalue(identities->get(), row, 1);
        // The false makes setval's number the very next one handed out: after a highest number of
        // 41 that is 42, and for an empty table, where max is NULL, it is 1.
        // pg_get_serial_sequence parses its first argument as an identifier, hence the quotes, but
        // takes the column name literally.
        auto moved = pg_run(connection,
                            "SELECT setval(pg_get_serial_sequence($1, $2), coalesce(max(" +
                                identifier(column) + "), 0) + 1, false) FROM " + identifier(table),
                            {identifier(table), column});
        if (!moved) {
            return std::move(moved).problem();
        }
    }
    return Done{};
}

} // namespace

Result<std::int64_t> copy_sqlite_to_postgresql(const std::filesystem::path& database,
                                               const std::string& url) {
    if (!std::filesystem::is_regular_file(database)) {
        return problem(ProblemKind::BadRequest, "no database at " + database.string());
    }
    // Both brought to this service's version first, as a start of the service would.
    {
        // The stores serve only to bring the schemas up to date; all three objects are gone at the
        // end of this block, before the raw connections open.
        auto sqlite = SqliteStore::open(database, 1);
        if (!sqlite) {
            return std::move(sqlite).problem();
        }
        auto pool = PgPool::open(url, 1);
        if (!pool) {
            return std::move(pool).problem();
        }
        auto pg = PgStore::open(std::shared_ptr<PgPool>(std::move(pool).value()));
        if (!pg) {
            return std::move(pg).problem();
        }
    }
    sqlite3* raw = nullptr;
    sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
    std::unique_ptr<sqlite3, SqliteCloser> source(raw);
    sqlite3_busy_timeout(source.get(), 5000);
    std::unique_ptr<PGconn, PgCloser> target(PQconnectdb(url.c_str()));
    if (PQstatus(target.get()) != CONNECTION_OK) {
        return pg_failed(target.get(), "cannot connect");
    }
    // One moment of the source, and all or nothing in the target.
    if (sqlite3_exec(source.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return problem(ProblemKind::Internal, sqlite3_errmsg(source.get()));
    }
    if (auto begun = pg_run(target.get(), "BEGIN"); !begun) {
        return std::move(begun).problem();
    }
    // Asked inside the transaction and before the first insert, so a refusal leaves the target as
    // it was.
    auto held = pg_run(target.get(), "SELECT count(*) FROM accounts");
    if (!held) {
        return std::move(held).problem();
    }
    if (std::string(PQgetvalue(held->get(), 0, 0)) != "0") {
        return problem(ProblemKind::Conflict, "the PostgreSQL database holds accounts already; "
                                              "copy only into one without any");
    }
    // The first read here fixes the moment of the source that SQLite's deferred BEGIN then holds
    // for the tables that follow.
    for (const auto& table : sqlite_tables(source.get())) {
        if (auto copied = copy_table(source.get(), target.get(), table); !copied) {
            return std::move(copied).problem();
        }
    }
    // Has to follow the last table, as it reads the highest numbers copied.
    if (auto moved = move_identities(target.get()); !moved) {
        return std::move(moved).problem();
    }
    // Counted before COMMIT, where the transaction sees its own rows, so nothing can fail once the
    // copy is final.
    auto counted = pg_run(target.get(), "SELECT count(*) FROM accounts");
    if (!counted) {
        return std::move(counted).problem();
    }
    const std::int64_t accounts = std::stoll(PQgetvalue(counted->get(), 0, 0));
    if (auto committed = pg_run(target.get(), "COMMIT"); !committed) {
        return std::move(committed).problem();
    }
    return accounts;
}

} // namespace halvorin::account
