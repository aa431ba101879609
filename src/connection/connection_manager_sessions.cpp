#include "connection/connection_manager.h"

namespace halvorin {

Result<PcConnection> ConnectionManager::stop_connection(const std::string& id) {
    if (auto entry = m_process_ids.find(id); entry != m_process_ids.end()) {
        const std::uint32_t pid = entry->second;
        m_process_ids.erase(entry);
        m_environment.processes->kill(pid);
    }
    auto record = m_connections_by_id.find(id);
    if (record == m_connections_by_id.end()) {
        return fail("Connection not found");
    }
    record->second.status = ConnectionStatus::disconnected();
    return record->second;
}

void ConnectionManager::stop_all_processes() {
    for (const auto& [id, pid] : m_process_ids) {
        m_environment.processes->kill(pid);
        if (auto record = m_connections_by_id.find(id); record != m_connections_by_id.end()) {
            record->second.status = ConnectionStatus::disconnected();
        }
    }
    m_process_ids.clear();
}

} // namespace halvorin
