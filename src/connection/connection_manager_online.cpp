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

ConnectionManager::OnlineChangeSet
ConnectionManager::online_states_since(const std::vector<std::string>& first_ids,
                                       std::uint64_t revision) {
    auto now = online_states(first_ids);
    const auto& before = m_online_answered;
    OnlineChangeSet set;
    set.whole = revision == 0 || revision != m_online_revision || before.size() != now.size() ||
                !std::ranges::equal(before, now, {}, &std::pair<std::string, OnlineState>::first,
                                    &std::pair<std::string, OnlineState>::first);
    if (set.whole) {
        set.states = now;
    } else {
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (now[i].second != before[i].second) {
                set.states.push_back(now[i]);
            }
        }
    }
    m_online_answered = std::move(now);
    set.revision = ++m_online_revision;
    return set;
}

} // namespace halvorin
