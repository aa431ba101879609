#include "connection/list_changes.h"

namespace halvorin {

namespace {

bool same_pcs_in_order(const std::vector<ShownRecord>& before, const ConnectionStore& now) {
    if (before.size() != now.size()) {
        return false;
    }
    std::size_t place = 0;
    for (const PcConnection& connection : now) {
        if (before[place++].connection.id != connection.id) {
            return false;
        }
    }
    return true;
}

} // namespace

ListChangeSet ListChanges::since(std::uint64_t revision, const ConnectionStore& now,
                                 const TabLeftOpen& tab_left_open) {
    ListChangeSet set;
    set.whole = revision == 0 || revision != m_revision || !same_pcs_in_order(m_answered, now);
    if (set.whole) {
        m_answered.clear();
        m_answered.reserve(now.size());
        for (const PcConnection& connection : now) {
            m_answered.push_back({connection, tab_left_open(connection.id)});
        }
    } else {
        // Most of a long list is as it was: only what differs is copied.
        std::size_t place = 0;
        for (const PcConnection& connection : now) {
            ShownRecord& shown = m_answered[place];
            const bool tab = tab_left_open(connection.id);
            if (!(shown.connection == connection) || shown.tab_left_open != tab) {
                shown = {connection, tab};
                set.changed.push_back(place);
            }
            ++place;
        }
    }
    set.revision = ++m_revision;
    return set;
}

} // namespace halvorin
