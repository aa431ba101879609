// Tags given to or taken from many PCs at once.
#include "connection/connection_manager.h"
#include "connection/pc_tags.h"

namespace halvorin {

Result<std::vector<PcConnection>>
ConnectionManager::add_tags(const std::vector<std::string>& ids,
                            const std::vector<std::string>& tags) {
    auto checked = checked_tags(tags);
    if (!checked) {
        return fail(checked.error());
    }
    return retag(ids, [&](const PcConnection& record) { return tags_with(record.tags, *checked); });
}

Result<std::vector<PcConnection>>
ConnectionManager::remove_tags(const std::vector<std::string>& ids,
                               const std::vector<std::string>& tags) {
    return retag(ids, [&](const PcConnection& record) {
        return Result<std::vector<std::string>>(tags_without(record.tags, tags));
    });
}

Result<std::vector<PcConnection>> ConnectionManager::retag(const std::vector<std::string>& ids,
                                                           const TagChange& change) {
    // Every PC's new tags are worked out first, so that a refusal changes nothing.
    std::vector<PcConnection> changed;
    for (const std::string& id : ids) {
        const PcConnection* record = m_connections.find(id);
        if (record == nullptr) {
            return fail("Connection not found: " + id);
        }
        auto tags = change(*record);
        if (!tags) {
            return fail(record->name + ": " + tags.error());
        }
        if (*tags != record->tags) {
            changed.push_back(*record);
            changed.back().tags = std::move(*tags);
        }
    }
    for (const PcConnection& record : changed) {
        m_connections.find(record.id)->tags = record.tags;
    }
    if (!changed.empty()) {
        save();
    }
    return changed;
}

} // namespace halvorin
