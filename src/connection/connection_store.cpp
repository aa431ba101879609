/*
 * Keeps the records in a vector, which holds the list order, beside a hash map from each id to its
 * vector position. put and erase change both together, so a lookup goes through the map to one
 * index. Positions shift only in erase, which then renumbers the records behind the gap.
 */
#include "connection/connection_store.h"

#include <stdexcept>

namespace halvorin {

void ConnectionStore::put(PcConnection connection) {
    if (auto found = m_index_by_id.find(connection.id); found != m_index_by_id.end()) {
        m_records[found->second] = std::move(connection);
        return;
    }
    // The size before the append is the position the new record is about to get.
    m_index_by_id.emplace(connection.id, m_records.size());
    m_records.push_back(std::move(connection));
}

bool ConnectionStore::erase(const std::string& id) {
    const auto found = m_index_by_id.find(id);
    if (found == m_index_by_id.end()) {
        return false;
    }
    const std::size_t index = found->second;
    m_index_by_id.erase(found);
    m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(index));
    // With a, b, c stored, erasing a leaves b and c at 0 and 1, so their map entries drop from 1
    // and 2.
    for (std::size_t later = index; later < m_records.size(); ++later) {
        m_index_by_id[m_records[later].id] = later;
    }
    return true;
}

// The record's id must not be changed through this pointer, since the map key would not follow.
PcConnection* ConnectionStore::find(const std::string& id) {
    const auto found = m_index_by_id.find(id);
    return found == m_index_by_id.end() ? nullptr : &m_records[found->second];
}

const PcConnection* ConnectionStore::find(const std::string& id) const {
    const auto found = m_index_by_id.find(id);
    return found == m_index_by_id.end() ? nullptr : &m_records[found->second];
}

const PcConnection& ConnectionStore::at(const std::string& id) const {
    const PcConnection* record = find(id);
    if (record == nullptr) {
        throw std::out_of_range("no connection " + id);
    }
    return *record;
}

std::vector<std::string> ConnectionStore::ids() const {
    std::vector<std::string> ids;
    ids.reserve(m_records.size());
    for (const PcConnection& record : m_records) {
        ids.push_back(record.id);
    }
    return ids;
}

} // namespace halvorin
