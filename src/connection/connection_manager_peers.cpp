// The PCs that the installed client remembers, brought into the list.
#include "connection/connection_manager.h"

#include <unordered_set>

namespace halvorin {

std::vector<KnownClientPeer> ConnectionManager::client_peers() const {
    const auto in_list = records_by_rustdesk_id();
    std::vector<KnownClientPeer> known;
    for (ClientPeer& peer : halvorin::client_peers(*m_environment.folders)) {
        const bool held = in_list.contains(peer.id);
        known.push_back({std::move(peer), held});
    }
    return known;
}

std::vector<PcConnection> ConnectionManager::add_client_peers(const std::vector<std::string>& ids) {
    const std::unordered_set<std::string> asked(ids.begin(), ids.end());
    std::vector<PcConnection> added;
    for (const KnownClientPeer& known : client_peers()) {
        if (known.in_list || !asked.contains(known.peer.id)) {
            continue;
        }
        added.push_back(new_record(known.peer.shown_name(), known.peer.id, std::nullopt, false));
        m_connections.put(added.back());
    }
    if (!added.empty()) {
        save();
    }
    return added;
}

} // namespace halvorin
