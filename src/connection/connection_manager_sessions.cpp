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

std::vector<std::string> client_arguments(std::string_view mode, const PcConnection& c) {
    std::vector<std::string> arguments{std::string(mode), id_without_blanks(c.rustdesk_id)};
    if (c.password) {
        arguments.emplace_back("--password");
        arguments.push_back(*c.password);
    }
    return arguments;
}

} // namespace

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

Result<PcConnection> ConnectionManager::start_connection(const std::string& id) {
    if (auto entry = m_process_ids.find(id); entry != m_process_ids.end()) {
        if (m_environment.processes->is_running(entry->second)) {
            const PcConnection* record = m_connections.find(id);
            if (record == nullptr) {
                return fail(std::string(not_found));
            }
            return *record;
        }
        m_process_ids.erase(entry);
    }
    PcConnection* record = m_connections.find(id);
    if (record == nullptr) {
        return fail(std::string(not_found));
    }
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
    m_process_ids.insert_or_assign(id, *pid);
    connection.status = ConnectionStatus::connected();
    connection.reconnect_attempts = 0;
    connection.last_connected = format_local_time(m_environment.clock->now_local());
    return connection;
}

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

Result<PcConnection> ConnectionManager::stop_connection(const std::string& id) {
    if (auto entry = m_process_ids.find(id); entry != m_process_ids.end()) {
        const std::uint32_t pid = entry->second;
        m_process_ids.erase(entry);
        m_environment.processes->kill(pid);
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

void ConnectionManager::stop_all_processes() {
    for (const auto& [id, pid] : m_process_ids) {
        m_environment.processes->kill(pid);
        if (PcConnection* record = m_connections.find(id); record != nullptr) {
            record->status = ConnectionStatus::disconnected();
        }
    }
    m_process_ids.clear();
}

} // namespace halvorin
