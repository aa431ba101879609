#include "connection/client_local_options.h"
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
    // A copy that opens new connections as tabs shows only one of them in its title.
    if (mode == "--connect" && m_settings.new_window_per_connection) {
        write_new_window_option(*m_environment.folders);
    }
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

ClientView ConnectionManager::client_view() {
    return ClientView(*m_environment.processes, m_environment.client_windows.get(),
                      m_environment.folders.get());
}

std::vector<std::uint64_t> ConnectionManager::copy_windows_now() {
    ClientView client = client_view();
    const auto copy = client.running_copy();
    return copy ? client.remote_desktop_windows(*copy) : std::vector<std::uint64_t>{};
}

void ConnectionManager::track(const std::string& id, std::uint32_t pid, bool reconnect_try,
                              std::vector<std::uint64_t> copy_windows) {
    forget_session(id);
    m_sessions.emplace(id, TrackedSession{.pid = pid,
                                          .started = m_environment.clock->steady(),
                                          .reconnect_try = reconnect_try,
                                          .windows = std::move(copy_windows)});
}

void ConnectionManager::forget_session(const std::string& id) {
    const auto entry = m_sessions.find(id);
    if (entry == m_sessions.end()) {
        return;
    }
    const std::uint32_t pid = entry->second.pid;
    m_sessions.erase(entry);
    release_unless_held(pid);
}

void ConnectionManager::release_unless_held(std::uint32_t pid) {
    if (std::ranges::none_of(m_sessions,
                             [&](const auto& entry) { return entry.second.pid == pid; })) {
        m_environment.processes->release(pid);
    }
}

Result<PcConnection> ConnectionManager::start_connection(const std::string& id) {
    if (auto entry = m_sessions.find(id); entry != m_sessions.end()) {
        ClientView client = client_view();
        const std::uint32_t started_pid = entry->second.pid;
        const SessionVerdict verdict = judge_session(entry->second, m_connections.find(id), client,
                                                     m_environment.clock->steady());
        if (entry->second.pid != started_pid) {
            release_unless_held(started_pid);
        }
        if (verdict.lives()) {
            const PcConnection* record = m_connections.find(id);
            if (record == nullptr) {
                return fail(std::string(not_found));
            }
            return *record;
        }
        forget_session(id);
    }
    PcConnection* record = m_connections.find(id);
    if (record == nullptr) {
        return fail(std::string(not_found));
    }
    // The operator's own start: a PC that auto-reconnect gave up on is tried afresh.
    m_failed_tries.erase(id);
    m_tabs_left_open.erase(id);
    PcConnection& connection = *record;
    if (!client_exists()) {
        connection.status = ConnectionStatus::error(std::string(client_missing_for_session));
        return connection;
    }
    connection.status = ConnectionStatus::connecting();
    std::vector<std::uint64_t> copy_windows = copy_windows_now();
    auto pid = launch_client("--connect", connection);
    if (!pid) {
        connection.status = ConnectionStatus::error(std::string(launch_failed) + pid.error());
        return connection;
    }
    track(id, *pid, false, std::move(copy_windows));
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

bool ConnectionManager::held_by_other_session(const std::string& id, std::uint32_t pid,
                                              std::uint64_t window, ClientView& client) {
    return std::ranges::any_of(m_sessions, [&](const auto& entry) {
        const auto& [other_id, other] = entry;
        if (other_id == id || other.pid != pid) {
            return false;
        }
        if (std::ranges::find(other.windows, window) != other.windows.end()) {
            return true;
        }
        const PcConnection* other_record = m_connections.find(other_id);
        return other_record != nullptr &&
               std::ranges::any_of(client.session_windows(pid, *other_record),
                                   [&](const ClientWindow& w) { return w.handle == window; });
    });
}

void ConnectionManager::end_session(const std::string& id, const TrackedSession& started,
                                    ClientView& client) {
    TrackedSession session = started;
    const PcConnection* record = m_connections.find(id);
    // A client that ended since the last check may have handed the session over meanwhile;
    // only a running copy can have taken it, so without one the client is simply ended.
    if (!session.handed_over && m_environment.clock->steady() - session.started < start_grace &&
        client.other_running_copy(session.pid)) {
        if (!judge_session(session, record, client, m_environment.clock->steady()).lives()) {
            return;
        }
    }
    if (!lives_in_copy(session, client)) {
        m_environment.processes->kill(session.pid);
        return;
    }
    if (record == nullptr) {
        return;
    }
    // The copy holds the operator's other sessions and takes incoming ones: only this
    // session's own window closes, where we can see it. A window that other PCs' tabs share
    // stays, and so does this PC's tab in it.
    bool left_open = false;
    const auto shown = client.session_windows(session.pid, *record);
    for (const ClientWindow& window : shown) {
        if (held_by_other_session(id, session.pid, window.handle, client)) {
            left_open = true;
        } else {
            client.close(window);
        }
    }
    if (shown.empty()) {
        left_open = std::ranges::any_of(session.windows, [&](std::uint64_t handle) {
            return client.is_remote_desktop_window_open(session.pid, handle);
        });
    }
    if (left_open) {
        m_tabs_left_open.insert(id);
    }
}

Result<PcConnection> ConnectionManager::stop_connection(const std::string& id) {
    m_failed_tries.erase(id);
    if (auto entry = m_sessions.find(id); entry != m_sessions.end()) {
        const TrackedSession session = entry->second;
        m_sessions.erase(entry);
        ClientView client = client_view();
        end_session(id, session, client);
        release_unless_held(session.pid);
    }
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

std::size_t ConnectionManager::running_session_count() {
    ClientView client = client_view();
    return static_cast<std::size_t>(std::ranges::count_if(m_sessions, [&](const auto& entry) {
        const std::uint32_t pid = entry.second.pid;
        return client.is_running(pid) || client.other_running_copy(pid).has_value();
    }));
}

void ConnectionManager::stop_all_processes() {
    ClientView client = client_view();
    // One at a time out of the table: a window that our sessions alone share closes with the
    // last of them.
    while (!m_sessions.empty()) {
        const auto entry = m_sessions.begin();
        const std::string id = entry->first;
        const TrackedSession session = entry->second;
        m_sessions.erase(entry);
        end_session(id, session, client);
        release_unless_held(session.pid);
        if (PcConnection* record = m_connections.find(id); record != nullptr) {
            record->status = ConnectionStatus::disconnected();
        }
    }
    m_failed_tries.clear();
}

} // namespace halvorin
