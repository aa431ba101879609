#include "connection/connection_manager.h"

#include <algorithm>

namespace halvorin {

namespace {

// The server knows a PC by the ID as a start passes it.
std::string asked_id(std::string_view rustdesk_id) {
    std::string id(rustdesk_id);
    std::erase(id, ' ');
    return id;
}

} // namespace

std::vector<std::pair<std::string, OnlineState>>
ConnectionManager::online_states(const std::vector<std::string>& first_ids) {
    if (!m_online) {
        m_online = std::make_unique<OnlineStates>(online_server(m_server.address));
    }
    std::vector<std::string> record_ids;
    std::vector<std::string> all;
    for (const PcConnection& connection : m_connections) {
        record_ids.push_back(connection.id);
        all.push_back(asked_id(connection.rustdesk_id));
    }
    std::vector<OnlineState> states;
    if (m_online_in_background) {
        std::vector<std::string> first;
        for (const std::string& id : first_ids) {
            if (const PcConnection* record = m_connections.find(id); record != nullptr) {
                first.push_back(asked_id(record->rustdesk_id));
            }
        }
        states = m_online->known(all, first, m_environment.clock->steady());
    } else {
        states = m_online->ask_now(all);
    }
    std::vector<std::pair<std::string, OnlineState>> by_record;
    by_record.reserve(record_ids.size());
    for (std::size_t i = 0; i < record_ids.size(); ++i) {
        by_record.emplace_back(std::move(record_ids[i]),
                               i < states.size() ? states[i] : OnlineState::Unknown);
    }
    return by_record;
}

} // namespace halvorin
