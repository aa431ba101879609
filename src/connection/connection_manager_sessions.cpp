/*
 * Starts and stops client processes for the saved PCs and tracks their sessions in m_sessions by
 * connection id. A start first judges a session already tracked, so a live one is not launched
 * twice, and then goes through launch_client(). A client may hand its session to a copy already
 * running; the tracked process id then changes to that copy's. Stopping therefore has two ways: a
 * client of our own is killed, while in a shared copy just this session's windows are closed.
 */
#include "connection/connection_manager.h"
#include "connection/local_time_text.h"
#include "connection/server_config.h"
#include "platform/files.h"

#include <algorithm>
#include <system_error>

namespace halvorin {

namespace {

constexpr std::string_view client_missing_for_session =
    "Halvorin를 찾을 수 없습니다. Halvorin를 설치하거나 설정에서 경로를 지정해 주세요.";
constexpr std::string_view client_missing_for_transfer = "Halvorin를 찾을 수 없습니다.";
constexpr std::string_view launch_failed = "Failed to launch: ";
constexpr std::string_view not_found = "Connection not found";

// The client reads the ID without blanks; every other character stays as typed.
std::string id_without_blanks(std::string_view rustdesk_id) {
    std::string id(rustdesk_id);
    std::erase(id, ' ');
    return id;
}

// With "--connect" and the ID "123 456 789" the list is --connect, 123456789. A password that is
// present but empty still adds both --password and an empty argument.
std::vector<std::string> client_arguments(std::string_view mode, const PcConnection& c) {
    std::vector<std::string> arguments{std::string(mode), id_without_blanks(c.rustdesk_id)};
    if (c.password) {
        arguments.emplace_back("--password");
        arguments.push_back(*c.password);
    }
    return arguments;
}

} // namespace

// A path that cannot be looked at counts as missing, since exists() returns false on an error. The
// test is for existence only; check_client_file() tests more when the operator chooses a path.
bool ConnectionManager::client_exists() const {
    std::error_code error;
    return std::filesystem::exists(path_from_text(m_rustdesk_path), error);
}

Result<std::uint32_t> ConnectionManager::launch_client(std::string_view mode,
                                                       const PcConnection& connection) {
    write_server_config(*m_environment.folders, m_server);
    return m_environment.processes->start(path_from_text(m_rustdesk_path),
                                          client_arguments(mode, connection));
}

std::unordered_map<std::string, std::uint32_t> ConnectionManager::process_ids() const {
    std::unordered_map<std::string, std::uint32_t> pids;
    for (const auto& [id, session] : m_sessions) {
        pids.emplace(id, session.pid);
    }
    return pids;
}

// Fails only for an unknown id. A missing client or a failed launch is a normal result whose
// record has the Error status, so a caller must look at the status too.
Result<PcConnection> ConnectionManager::start_connection(const std::string& id) {
    if (auto entry = m_sessions.find(id); entry != m_sessions.end()) {
        ClientView client(m_environment.client_windows.get());
        const SessionVerdict verdict =
            judge_session(entry->second, m_connections.find(id), *m_environment.processes, client,
                          m_environment.clock->steady());
        if (verdict.kind == SessionVerdict::Kind::HandedOver) {
            // The hand-over is stored, so later checks and stops work with the process that holds
            // the session now.
            entry->second.pid = verdict.copy;
            entry->second.handed_over = true;
        }
        if (verdict.kind == SessionVerdict::Kind::Live ||
            verdict.kind == SessionVerdict::Kind::HandedOver) {
            const PcConnection* record = m_connections.find(id);
            if (record == nullptr) {
                return fail(std::string(not_found));
            }
            return *record;
        }
        // The session has ended; its entry must go, or process_ids() would still report it if the
        // launch below fails.
        m_sessions.erase(entry);
    }
    PcConnection* record = m_connections.find(id);
    if (record == nullptr) {
        return fail(std::string(not_found));
    }
    // The operator's own start: a PC that auto-reconnect gave up on is tried afresh.
    m_failed_tries.erase(id);
    PcConnection& connection = *record;
    if (!client_exists()) {
        connection.status = ConnectionStatus::error(std::string(client_missing_for_session));
        return connection;
    }
    connection.status = ConnectionStatus::connecting();
    auto pid = launch_client("--connect", connection);
    if (!pid) {
        connection.status = ConnectionStatus::error(std::string(launch_failed) + pid.error());
        return connection;
    }
    // Not marked as a reconnect_try, so an early end of this session is not counted as a failed
    // auto-reconnect try.
    m_sessions.insert_or_assign(
        id, TrackedSession{.pid = *pid, .started = m_environment.clock->steady()});
    connection.status = ConnectionStatus::connected();
    connection.reconnect_attempts = 0;
    connection.last_connected = format_local_time(m_environment.clock->now_local());
    return connection;
}

// Unlike start_connection(), this reports a missing client or a failed launch as a failure and
// leaves the record as it was.
Result<PcConnection> ConnectionManager::start_file_transfer(const std::string& id) {
    const PcConnection* record = m_connections.find(id);
    if (record == nullptr) {
        return fail(std::string(not_found));
    }
    if (!client_exists()) {
        return fail(std::string(client_missing_for_transfer));
    }
    // A file-transfer client is never watched or stopped, so its pid is not kept.
    if (auto pid = launch_client("--file-transfer", *record); !pid) {
        return fail(std::string(launch_failed) + pid.error());
    }
    return *record;
}

void ConnectionManager::end_session(const std::string& id, const TrackedSession& started,
                                    ClientView& client) {
    // Changes go to a local copy; stop_all_processes() passes an entry of the map it is iterating
    // over.
    TrackedSession session = started;
    const PcConnection* record = m_connections.find(id);
    // A client that ended since the last check may have handed the session over meanwhile;
    // only a running copy can have taken it, so without one the client is simply ended.
    if (!session.handed_over && m_environment.clock->steady() - session.started < start_grace &&
        client.running_copy().value_or(session.pid) != session.pid) {
        // Reached when, say, our client is 400 and the running copy 250. With no copy, value_or()
        // gives 400, which equals the session's own pid, and the judging is skipped.
        const SessionVerdict verdict = judge_session(session, record, *m_environment.processes,
                                                     client, m_environment.clock->steady());
        if (verdict.kind == SessionVerdict::Kind::HandedOver) {
            session.pid = verdict.copy;
            session.handed_over = true;
        } else if (verdict.kind != SessionVerdict::Kind::Live) {
            // The session is already over, so there is neither a process nor a window left to end.
            return;
        }
    }
    if (!lives_in_copy(session, client)) {
        m_environment.processes->kill(session.pid);
        return;
    }
    // The copy holds the operator's other sessions and takes incoming ones: only this
    // session's window closes, where we can see it.
    if (record != nullptr) {
        // The record tells this session's windows from the copy's others; without it none is
        // closed.
        for (const ClientWindow& window : client.session_windows(session.pid, *record)) {
            client.close(window);
        }
    }
}

Result<PcConnection> ConnectionManager::stop_connection(const std::string& id) {
    m_failed_tries.erase(id);
    if (auto entry = m_sessions.find(id); entry != m_sessions.end()) {
        // Copied before the erase, which would leave a reference into the map dangling.
        const TrackedSession session = entry->second;
        m_sessions.erase(entry);
        ClientView client(m_environment.client_windows.get());
        end_session(id, session, client);
    }
    // An unknown id is reported only now, after a session still tracked under it has been ended.
    PcConnection* record = m_connections.find(id);
    if (record == nullptr) {
        return fail(std::string(not_found));
    }
    record->status = ConnectionStatus::disconnected();
    return *record;
}

std::vector<PcConnection> ConnectionManager::start_all() {
    for (const std::string& id : m_connections.ids()) {
        (void)start_connection(id);
    }
    return get_connections();
}

std::vector<PcConnection> ConnectionManager::stop_all() {
    for (const std::string& id : m_connections.ids()) {
        (void)stop_connection(id);
    }
    return get_connections();
}

// Goes by the tracked sessions, not by the list, so it also ends one whose record is gone. One
// ClientView serves the whole pass, and the map is cleared after the loop to keep the iterators
// valid.
void ConnectionManager::stop_all_processes() {
    ClientView client(m_environment.client_windows.get());
    for (const auto& [id, session] : m_sessions) {
        end_session(id, session, client);
        if (PcConnection* record = m_connections.find(id); record != nullptr) {
            record->status = ConnectionStatus::disconnected();
        }
    }
    m_sessions.clear();
    m_failed_tries.clear();
}

} // namespace halvorin
