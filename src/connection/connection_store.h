#pragma once

#include "connection/pc_connection.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace halvorin {

// The saved PCs in the order they joined the list, found by id. A record that is replaced
// keeps its place, so the list and the saved file read the same after every restart.
class ConnectionStore {
  public:
    using const_iterator = std::vector<PcConnection>::const_iterator;

    // Replaces the record with the same id in its place, or appends a new one.
    void put(PcConnection connection);
    // Whether there was such a record; the others keep their order.
    bool erase(const std::string& id);

    PcConnection* find(const std::string& id);
    const PcConnection* find(const std::string& id) const;
    bool contains(const std::string& id) const { return find(id) != nullptr; }
    // For callers that know the id is there; throws std::out_of_range otherwise.
    const PcConnection& at(const std::string& id) const;

    std::size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    const_iterator begin() const { return m_records.begin(); }
    const_iterator end() const { return m_records.end(); }
    std::vector<std::string> ids() const;

  private:
    std::vector<PcConnection> m_records;
    std::unordered_map<std::string, std::size_t> m_index_by_id;
};

} // namespace halvorin
