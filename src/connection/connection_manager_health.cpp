#include "connection/connection_manager.h"

namespace halvorin {

std::vector<PcConnection> ConnectionManager::check_health() {
    const std::vector<std::pair<std::string, std::uint32_t>> snapshot(m_process_ids.begin(),
                                                                      m_process_ids.end());
    for (const auto& [id, pid] : snapshot) {
        if (m_environment.processes->is_running(pid)) {
            continue;
        }
        m_process_ids.erase(id);
        PcConnection* record = m_connections.find(id);
        if (record != nullptr && record->status.is(ConnectionStatus::Kind::Connected)) {
            record->status = ConnectionStatus::disconnected();
            // Wraps at 2^32 like the counter it mirrors.
            record->reconnect_attempts += 1;
        }
    }
    return get_connections();
}

} // namespace halvorin
