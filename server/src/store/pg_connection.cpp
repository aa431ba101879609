/*
 * Runs SQL on one PostgreSQL connection through libpq's asynchronous calls, so that once connected
 * no answer is awaited past a deadline. query() prepares a statement once per connection, sends it
 * and leaves the reading to take_results(); batch() sends several in one pipeline and reads their
 * answers itself. Both wait in await_result(), which closes the connection when time is up. Their
 * failures go through failed(), which sets m_last_failure and builds the Problem. usable() belongs
 * before each new use: it reconnects if needed and ends a transaction left open. PgRows owns a
 * result and decodes its binary values.
 */
#include "store/pg_connection.h"

#include "core/texts.h"
#include "ops/metrics.h"

#include <cerrno>
#include <libpq-fe.h>
#include <poll.h>

namespace halvorin::account {

namespace {

// Big-endian, as PostgreSQL's binary format is: bytes 01 02 give 1 * 256 + 2 = 258. The cast to
// unsigned matters where char is signed, as a byte of 0x80 or more would otherwise set all the
// higher bits. The caller checks that count bytes are there.
std::uint64_t read_be(const char* bytes, int count) {
    std::uint64_t value = 0;
    for (int index = 0; index < count; ++index) {
        value = (value << 8) | static_cast<unsigned char>(bytes[index]);
    }
    return value;
}

// libpq ends its messages with a newline, which would otherwise land inside the problem's text.
std::string trimmed(const char* message) {
    std::string text = message == nullptr ? "" : message;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// Sorts by SQLSTATE. A result without one counts as Other; failed() still turns that into
// Unavailable when the connection is lost.
PgFailure failure_of(const char* state) {
    const std::string_view code = state == nullptr ? "" : state;
    if (code == "23505") {
        return PgFailure::Uniqueness;
    }
    // A serialization failure or a deadlock: the transaction may run again.
    if (code == "40001" || code == "40P01") {
        return PgFailure::Contention;
    }
    // The server's own limits: a statement, a lock wait, a transaction left idle.
    if (code == "57014" || code == "55P03" || code == "25P03") {
        return PgFailure::Unavailable;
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

// Frees the result held so far and empties the other, so that each result is cleared once. Without
// the self check, an object assigned to itself would lose its result.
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

// A view into the result's own memory, valid only while this object holds the result. The length
// comes from libpq because binary values may contain zero bytes. A null value gives an empty view.
std::string_view PgRows::raw(int row, int column) const {
    return {PQgetvalue(m_result, row, column),
            static_cast<std::size_t>(PQgetlength(m_result, row, column))};
}

// The width decides the sign: four bytes FF FF FF FE read as 4294967294 and become -2 through the
// 32-bit cast. A null has no bytes and gives 0, so callers that must tell it from a real 0 ask
// is_null() first.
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

// In binary a boolean is one byte, 0 or 1; a null reads as false.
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

// Reads a one-dimensional array of 8-byte integers. An empty array has zero dimensions and gives
// no values, as does a null.
std::vector<std::int64_t> PgRows::integers(int row, int column) const {
    // Dimensions, a null flag and the element type; then size and lower bound per dimension.
    const std::string_view value = raw(row, column);
    std::vector<std::int64_t> values;
    if (value.size() < 12 || read_be(value.data(), 4) != 1) {
        return values;
    }
    // The header takes 3 * 4 bytes and the single dimension 2 * 4, so elements start at 20. Each
    // is a 4-byte length and 8 bytes of value: three elements make 20 + 3 * 12 = 56 bytes.
    std::size_t offset = 20;
    while (offset + 4 <= value.size()) {
        const auto length = static_cast<std::int32_t>(read_be(value.data() + offset, 4));
        offset += 4;
        // A null element has length -1 and no bytes; reading ends there with the values gathered
        // so far. The second test keeps the read inside the value.
        if (length != 8 || offset + 8 > value.size()) {
            break;
        }
        values.push_back(static_cast<std::int64_t>(read_be(value.data() + offset, 8)));
        offset += 8;
    }
    return values;
}

namespace {

// Gives a connection that is ready for use, owned by the caller, or a problem with nothing left
// open. Error texts are copied before PQfinish, because they live in the connection.
Result<PGconn*> open_connection(const std::string& url, const PgTimeouts& timeouts) {
    // Never below 1, for the settings where 0 would not mean a short time: a keepalive of 2 gives
    // an interval of 2 / 3 = 0, raised to 1. A connect_timeout of 0 would make libpq wait without
    // limit.
    const auto whole = [](long long count) { return std::to_string(std::max(count, 1LL)); };
    const std::string connect = whole(std::max<long long>(timeouts.connect.count(), 2));
    const std::string idle = whole(timeouts.keepalive.count());
    const std::string interval = whole(timeouts.keepalive.count() / 3);
    // The URL comes last, so that what it says wins over these defaults.
    const char* const keywords[] = {
        "connect_timeout",  "keepalives",       "keepalives_idle", "keepalives_interval",
        "keepalives_count", "application_name", "dbname",          nullptr};
    // With a keepalive of 30, probing starts after 30 idle seconds and three probes follow 10
    // seconds apart, so a vanished server is noticed after about a minute.
    const char* const values[] = {connect.c_str(),  "1",    idle.c_str(),
                                  interval.c_str(), "3",    "halvorin-account",
                                  url.c_str(),      nullptr};
    // The last argument, 1, lets dbname hold a whole URL, which libpq expands into its parts.
    PGconn* connection = PQconnectdbParams(keywords, values, 1);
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
    const auto ms = [](std::chrono::milliseconds time) { return std::to_string(time.count()); };
    const std::string limits =
        "SET statement_timeout = " + ms(timeouts.statement) +
        "; SET lock_timeout = " + ms(timeouts.lock) +
        "; SET idle_in_transaction_session_timeout = " + ms(timeouts.idle_in_transaction);
    // Three statements in one call: PostgreSQL stops at the first that fails and PQexec returns
    // that error, so one check covers them all. Numbers without a unit are milliseconds here.
    PGresult* set = PQexec(connection, limits.c_str());
    const bool limited = set != nullptr && PQresultStatus(set) == PGRES_COMMAND_OK;
    PQclear(set);
    if (!limited) {
        Problem refused = problem(ProblemKind::Internal, "the database refuses the time-outs: " +
                                                             trimmed(PQerrorMessage(connection)));
        PQfinish(connection);
        return refused;
    }
    return connection;
}

} // namespace

Result<std::unique_ptr<PgConnection>> PgConnection::open(const std::string& url,
                                                         const PgTimeouts& timeouts) {
    auto connection = open_connection(url, timeouts);
    if (!connection) {
        return std::move(connection).problem();
    }
    return std::unique_ptr<PgConnection>(new PgConnection(url, timeouts, connection.value()));
}

PgConnection::~PgConnection() {
    PQfinish(m_connection);
}

// Readies the connection for its next user, and returns false if it can't. A failed reconnect
// leaves m_needs_reset or the bad status in place, so the next call tries again.
bool PgConnection::usable() {
    if (m_needs_reset || PQstatus(m_connection) == CONNECTION_BAD) {
        auto fresh = open_connection(m_url, m_timeouts);
        if (!fresh) {
            return false;
        }
        PQfinish(m_connection);
        m_connection = fresh.value();
        // Prepared statements belong to the server's session; names kept from the old one would be
        // unknown to the new.
        m_prepared.clear();
        m_needs_reset = false;
    }
    // A transaction left open by a failure must not carry over to the next user.
    abandon();
    return PQtransactionStatus(m_connection) == PQTRANS_IDLE;
}

// Does nothing when no transaction is open. A rollback that succeeds sets m_last_failure to None,
// so the reason for a failure has to be read before this.
void PgConnection::abandon() {
    if (m_connection != nullptr && PQtransactionStatus(m_connection) != PQTRANS_IDLE) {
        (void)execute("ROLLBACK");
    }
}

// Takes over the result, which may be null, and clears it once its code and message are copied
// out. The text of a lost connection is not passed on: the caller gets the general unavailable
// text and a wait of 5 seconds.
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
    // Overrides the code found above: once the connection is gone, whatever the statement
    // reported, the database counts as unavailable.
    if (m_connection == nullptr || PQstatus(m_connection) == CONNECTION_BAD) {
        m_last_failure = PgFailure::Unavailable;
    }
    // Uniqueness and contention come from ordinary concurrent use, so they are left out of the
    // error counter.
    if (m_last_failure != PgFailure::Uniqueness && m_last_failure != PgFailure::Contention) {
        process_metrics().database_error();
    }
    if (m_last_failure == PgFailure::Unavailable) {
        Problem later = problem(ProblemKind::Unavailable, std::string(texts::database_unavailable));
        later.retry_after = std::chrono::seconds(5);
        return later;
    }
    return problem(ProblemKind::Internal, "database: " + std::string(doing) + ": " + message);
}

void PgConnection::drop_connection() {
    // Closed at once: a server that resumes finds the connection gone and rolls back.
    PQfinish(m_connection);
    m_connection = nullptr;
    m_needs_reset = true;
}

// Returns true once PQgetResult can be called without blocking. On false the connection is already
// closed and null, which makes the failed() that follows report Unavailable. Each call starts a
// new deadline, so a statement with several results has the time for each.
bool PgConnection::await_result() {
    const auto deadline = std::chrono::steady_clock::now() + m_timeouts.answer();
    while (m_connection != nullptr) {
        if (PQconsumeInput(m_connection) == 0) {
            break;
        }
        if (PQisBusy(m_connection) == 0) {
            return true;
        }
        // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as over.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd socket{PQsocket(m_connection), POLLIN, 0};
        // A signal or an expired wait only leads round the loop again, where the remaining time is
        // worked out anew.
        if (::poll(&socket, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            break;
        }
    }
    drop_connection();
    return false;
}

// Reads up to the null that ends a command, even after an error, because libpq accepts no new
// command before that. Returns the last successful result, or the first failure if there was one.
Result<PgRows> PgConnection::take_results(std::string_view doing) {
    PGresult* failure = nullptr;
    PgRows last;
    while (true) {
        if (!await_result()) {
            // The timeout replaces an error already read, so that result is freed here.
            PQclear(failure);
            return failed(nullptr, doing);
        }
        PGresult* result = PQgetResult(m_connection);
        if (result == nullptr) {
            break;
        }
        if (!succeeded(result) && failure == nullptr) {
            failure = result;
        } else if (succeeded(result)) {
            last = PgRows(result);
        } else {
            PQclear(result);
        }
    }
    if (failure != nullptr) {
        return failed(failure, doing);
    }
    m_last_failure = PgFailure::None;
    return last;
}

Result<void> PgConnection::execute(const char* sql) {
    if (m_connection == nullptr || PQsendQuery(m_connection, sql) != 1) {
        return failed(nullptr, "cannot run a statement");
    }
    if (auto done = take_results("cannot run a statement"); !done) {
        return std::move(done).problem();
    }
    return Done{};
}

// Names follow the count of statements already prepared: s0, then s1. None is removed singly, so a
// name is not given twice on one connection.
Result<void> PgConnection::prepare(const char* sql) {
    if (m_prepared.contains(sql)) {
        return Done{};
    }
    // Appended rather than "s" + to_string(...): at -O3 GCC 12 warns falsely that the insert
    // inside that operator+ may overlap (-Wrestrict, GCC bug 105651).
    std::string name = "s";
    name += std::to_string(m_prepared.size());
    if (m_connection == nullptr ||
        PQsendPrepare(m_connection, name.c_str(), sql, 0, nullptr) != 1) {
        return failed(nullptr, "cannot prepare a statement");
    }
    if (auto done = take_results("cannot prepare a statement"); !done) {
        return std::move(done).problem();
    }
    // Recorded only after the server accepted it; a statement that failed is prepared afresh next
    // time, under the same name.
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
    // The final 1 asks for binary results, which the PgRows readers rely on.
    if (PQsendQueryPrepared(m_connection, m_prepared.at(sql).c_str(), params.count(), values.data(),
                            lengths.data(), formats.data(), 1) != 1) {
        return failed(nullptr, "a statement failed");
    }
    return take_results("a statement failed");
}

// Sends without reading an answer; batch() collects the answers later. The statement must have
// been prepared already, or at() throws.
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

// Sends all the statements before reading any answer, which saves a round trip for each. Returns
// the rows of the last statement only, or the first failure.
Result<PgRows> PgConnection::batch(const std::vector<PgStatement>& statements) {
    if (statements.size() == 1) {
        return query(statements.front().sql, statements.front().params);
    }
    // Done before the pipeline starts, because prepare() waits for its own answer, which does not
    // come in the middle of an unsynced pipeline.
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
    // The sync marks the end of the batch and makes the server send out its answers; after an
    // error it is also where the server starts to accept statements again.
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
        if (!await_result()) {
            return failed(nullptr, "the batch got no answer in time");
        }
        PGresult* result = PQgetResult(m_connection);
        if (result == nullptr || PQstatus(m_connection) == CONNECTION_BAD) {
            m_needs_reset = true;
            return failed(result, "the batch ended early");
        }
        const ExecStatusType status = PQresultStatus(result);
        // After the first error the server skips the rest of the pipeline, and those results come
        // back as aborted, not as errors. They are cleared below, and the loop goes on so that the
        // pipeline is read to its end.
        if (status == PGRES_FATAL_ERROR && !failure) {
            failure = failed(result, "a statement of a batch failed");
        } else if (succeeded(result) && index + 1 == statements.size()) {
            last = PgRows(result);
        } else {
            PQclear(result);
        }
        // Each statement's results end with a null.
        while (true) {
            if (!await_result()) {
                return failed(nullptr, "the batch got no answer in time");
            }
            PGresult* rest = PQgetResult(m_connection);
            if (rest == nullptr) {
                break;
            }
            PQclear(rest);
        }
    }
    if (!await_result()) {
        return failed(nullptr, "the batch got no answer in time");
    }
    // The sync has a result of its own, after those of the statements. It must be read before
    // libpq agrees to leave pipeline mode.
    PGresult* sync = PQgetResult(m_connection);
    const bool synced = sync != nullptr && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
    if (!synced || PQexitPipelineMode(m_connection) != 1) {
        m_needs_reset = true;
        return failed(nullptr, "a batch did not end cleanly");
    }
    // Reported only now, with the pipeline closed: a statement that failed leaves the connection
    // in step and needs no reconnect.
    if (failure) {
        return *failure;
    }
    m_last_failure = PgFailure::None;
    return last;
}

} // namespace halvorin::account
