#include "store/pg_connection.h"

#include "ops/metrics.h"

#include <libpq-fe.h>

namespace halvorin::account {

namespace {

std::uint64_t read_be(const char* bytes, int count) {
    std::uint64_t value = 0;
    for (int index = 0; index < count; ++index) {
        value = (value << 8) | static_cast<unsigned char>(bytes[index]);
    }
    return value;
}

std::string trimmed(const char* message) {
    std::string text = message == nullptr ? "" : message;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

PgFailure failure_of(const char* state) {
    const std::string_view code = state == nullptr ? "" : state;
    if (code == "23505") {
        return PgFailure::Uniqueness;
    }
    // A serialization failure or a deadlock: the transaction may run again.
    if (code == "40001" || code == "40P01") {
        return PgFailure::Contention;
    }
    // A NUL character, or one that the database's encoding cannot hold.
    if (code == "22021" || code == "22P05") {
        return PgFailure::BadText;
    }
    return PgFailure::Other;
}

bool succeeded(PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

} // namespace

PgRows& PgRows::operator=(PgRows&& other) noexcept {
    if (this != &other) {
        PQclear(m_result);
        m_result = other.m_result;
        other.m_result = nullptr;
    }
    return *this;
}

PgRows::~PgRows() {
    PQclear(m_result);
}

int PgRows::size() const {
    return m_result == nullptr ? 0 : PQntuples(m_result);
}

bool PgRows::is_null(int row, int column) const {
    return PQgetisnull(m_result, row, column) != 0;
}

std::string_view PgRows::raw(int row, int column) const {
    return {PQgetvalue(m_result, row, column),
            static_cast<std::size_t>(PQgetlength(m_result, row, column))};
}

std::int64_t PgRows::integer(int row, int column) const {
    const std::string_view value = raw(row, column);
    const auto bits = read_be(value.data(), static_cast<int>(value.size()));
    switch (value.size()) {
    case 8:
        return static_cast<std::int64_t>(bits);
    case 4:
        return static_cast<std::int32_t>(bits);
    case 2:
        return static_cast<std::int16_t>(bits);
    default:
        return 0;
    }
}

bool PgRows::boolean(int row, int column) const {
    const std::string_view value = raw(row, column);
    return !value.empty() && value[0] != 0;
}

std::string PgRows::text(int row, int column) const {
    return std::string(raw(row, column));
}

std::vector<unsigned char> PgRows::bytes(int row, int column) const {
    const std::string_view value = raw(row, column);
    return std::vector<unsigned char>(value.begin(), value.end());
}

std::vector<std::int64_t> PgRows::integers(int row, int column) const {
    // Dimensions, a null flag and the element type; then size and lower bound per dimension.
    const std::string_view value = raw(row, column);
    std::vector<std::int64_t> values;
    if (value.size() < 12 || read_be(value.data(), 4) != 1) {
        return values;
    }
    std::size_t offset = 20;
    while (offset + 4 <= value.size()) {
        const auto length = static_cast<std::int32_t>(read_be(value.data() + offset, 4));
        offset += 4;
        if (length != 8 || offset + 8 > value.size()) {
            break;
        }
        values.push_back(static_cast<std::int64_t>(read_be(value.data() + offset, 8)));
        offset += 8;
    }
    return values;
}

namespace {

Result<PGconn*> open_connection(const std::string& url) {
    PGconn* connection = PQconnectdb(url.c_str());
    if (PQstatus(connection) != CONNECTION_OK) {
        Problem refused = problem(ProblemKind::Internal, "cannot connect to the database: " +
                                                             trimmed(PQerrorMessage(connection)));
        PQfinish(connection);
        return refused;
    }
    // Texts travel as UTF-8 whatever the server's default for clients is.
    if (PQsetClientEncoding(connection, "UTF8") != 0) {
        PQfinish(connection);
        return problem(ProblemKind::Internal, "the database does not take UTF-8 texts");
    }
    return connection;
}

} // namespace

Result<std::unique_ptr<PgConnection>> PgConnection::open(const std::string& url) {
    auto connection = open_connection(url);
    if (!connection) {
        return std::move(connection).problem();
    }
    return std::unique_ptr<PgConnection>(new PgConnection(url, connection.value()));
}

PgConnection::~PgConnection() {
    PQfinish(m_connection);
}

bool PgConnection::usable() {
    if (m_needs_reset || PQstatus(m_connection) == CONNECTION_BAD) {
        auto fresh = open_connection(m_url);
        if (!fresh) {
            return false;
        }
        PQfinish(m_connection);
        m_connection = fresh.value();
        m_prepared.clear();
        m_needs_reset = false;
    }
    // A transaction left open by a failure must not carry over to the next user.
    abandon();
    return PQtransactionStatus(m_connection) == PQTRANS_IDLE;
}

void PgConnection::abandon() {
    if (PQtransactionStatus(m_connection) != PQTRANS_IDLE) {
        (void)execute("ROLLBACK");
    }
}

Problem PgConnection::failed(PGresult* result, std::string_view doing) {
    std::string message;
    if (result != nullptr) {
        m_last_failure = failure_of(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        message = trimmed(PQresultErrorMessage(result));
        PQclear(result);
    } else {
        m_last_failure = PgFailure::Other;
    }
    if (message.empty()) {
        message = trimmed(PQerrorMessage(m_connection));
    }
    if (m_last_failure != PgFailure::Uniqueness && m_last_failure != PgFailure::Contention) {
        process_metrics().database_error();
    }
    return problem(ProblemKind::Internal, "database: " + std::string(doing) + ": " + message);
}

Result<void> PgConnection::execute(const char* sql) {
    PGresult* result = PQexec(m_connection, sql);
    if (result == nullptr || !succeeded(result)) {
        return failed(result, "cannot run a statement");
    }
    PQclear(result);
    return Done{};
}

Result<void> PgConnection::prepare(const char* sql) {
    if (m_prepared.contains(sql)) {
        return Done{};
    }
    // Appended rather than "s" + to_string(...): at -O3 GCC 12 warns falsely that the insert
    // inside that operator+ may overlap (-Wrestrict, GCC bug 105651).
    std::string name = "s";
    name += std::to_string(m_prepared.size());
    PGresult* result = PQprepare(m_connection, name.c_str(), sql, 0, nullptr);
    if (result == nullptr || !succeeded(result)) {
        return failed(result, "cannot prepare a statement");
    }
    PQclear(result);
    m_prepared.emplace(sql, std::move(name));
    return Done{};
}

Result<PgRows> PgConnection::query(const char* sql, const PgParams& params) {
    if (auto prepared = prepare(sql); !prepared) {
        return std::move(prepared).problem();
    }
    const auto values = params.values();
    const auto lengths = params.lengths();
    const auto formats = params.formats();
    PGresult* result = PQexecPrepared(m_connection, m_prepared.at(sql).c_str(), params.count(),
                                      values.data(), lengths.data(), formats.data(), 1);
    if (result == nullptr || !succeeded(result)) {
        return failed(result, "a statement failed");
    }
    m_last_failure = PgFailure::None;
    return PgRows(result);
}

Result<void> PgConnection::send(const PgStatement& statement) {
    const auto values = statement.params.values();
    const auto lengths = statement.params.lengths();
    const auto formats = statement.params.formats();
    if (PQsendQueryPrepared(m_connection, m_prepared.at(statement.sql).c_str(),
                            statement.params.count(), values.data(), lengths.data(), formats.data(),
                            1) != 1) {
        return failed(nullptr, "cannot send a statement");
    }
    return Done{};
}

Result<PgRows> PgConnection::batch(const std::vector<PgStatement>& statements) {
    if (statements.size() == 1) {
        return query(statements.front().sql, statements.front().params);
    }
    for (const PgStatement& statement : statements) {
        if (auto prepared = prepare(statement.sql); !prepared) {
            return std::move(prepared).problem();
        }
    }
    if (PQenterPipelineMode(m_connection) != 1) {
        return failed(nullptr, "cannot start a batch");
    }
    std::optional<Problem> failure;
    for (const PgStatement& statement : statements) {
        if (auto sent = send(statement); !sent) {
            failure = std::move(sent).problem();
            break;
        }
    }
    if (!failure && PQpipelineSync(m_connection) != 1) {
        failure = failed(nullptr, "cannot send a batch");
    }
    if (failure) {
        // The connection is in an unknown state: it connects again before its next use.
        m_needs_reset = true;
        return *failure;
    }
    PgRows last;
    for (std::size_t index = 0; index < statements.size(); ++index) {
        PGresult* result = PQgetResult(m_connection);
        if (result == nullptr || PQstatus(m_connection) == CONNECTION_BAD) {
            m_needs_reset = true;
            return failed(result, "the batch ended early");
        }
        const ExecStatusType status = PQresultStatus(result);
        if (status == PGRES_FATAL_ERROR && !failure) {
            failure = failed(result, "a statement of a batch failed");
        } else if (succeeded(result) && index + 1 == statements.size()) {
            last = PgRows(result);
        } else {
            PQclear(result);
        }
        // Each statement's results end with a null.
        while (PGresult* rest = PQgetResult(m_connection)) {
            PQclear(rest);
        }
    }
    PGresult* sync = PQgetResult(m_connection);
    const bool synced = sync != nullptr && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
    if (!synced || PQexitPipelineMode(m_connection) != 1) {
        m_needs_reset = true;
        return failed(nullptr, "a batch did not end cleanly");
    }
    if (failure) {
        return *failure;
    }
    m_last_failure = PgFailure::None;
    return last;
}

} // namespace halvorin::account
