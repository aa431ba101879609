#include "domain/push_merge.h"

#include "core/texts.h"
#include "crypto/record_id.h"
#include "domain/tags.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace halvorin::account {

namespace {

// Names may hold any character, so the name's length keeps the two parts apart.
std::string identity_of(std::string_view name, std::string_view rustdesk_id) {
    std::string key = std::to_string(name.size());
    key += ':';
    key += name;
    key += rustdesk_id;
    return key;
}

bool same_pc(const AccountRecord& record, const Connection& connection) {
    return record.name == connection.name && record.rustdesk_id == connection.rustdesk_id;
}

std::unordered_set<std::string_view> tied_ids(const std::vector<AccountRecord>& records) {
    std::unordered_set<std::string_view> ids;
    for (const AccountRecord& record : records) {
        if (record.link == LinkState::Tied) {
            ids.insert(record.local_id);
        }
    }
    return ids;
}

// The merge of one push, record by record, keeping the links and deletions made so far.
class Merge {
  public:
    Merge(const std::vector<AccountRecord>& records,
          const std::vector<DeletedRecordId>& deleted_ids, const SecretBox& box,
          std::size_t max_tags)
        : m_records(records), m_box(box), m_max_tags(max_tags) {
        for (const AccountRecord& record : records) {
            m_links.push_back(record.link);
            m_deleted.push_back(record.deleted);
            m_live += record.deleted ? 0 : 1;
        }
        for (const DeletedRecordId& id : deleted_ids) {
            m_deleted_ids[id.key].push_back(id.local_id);
        }
    }

    Result<ListChanges> run(const std::vector<PushedConnection>& pushed,
                            std::size_t max_connections) {
        const std::size_t live_before = m_live;
        std::unordered_map<std::string_view, std::size_t> tied;
        for (std::size_t index = 0; index < m_records.size(); ++index) {
            if (m_records[index].link == LinkState::Tied) {
                tied.emplace(m_records[index].local_id, index);
            }
        }
        std::unordered_set<std::string_view> pushed_ids;
        for (const PushedConnection& record : pushed) {
            pushed_ids.insert(record.connection.id);
        }
        for (const PushedConnection& record : pushed) {
            const auto found = tied.find(record.connection.id);
            if (found == tied.end()) {
                take_unknown(record);
                continue;
            }
            const std::size_t index = found->second;
            if (same_pc(m_records[index], record.connection)) {
                take_known(index, record);
                continue;
            }
            // Renamed on that machine: the PC it was leaves the account, and what it is now
            // joins as if pushed for the first time.
            remove(index);
            take_unknown(record);
        }
        for (std::size_t index = 0; index < m_records.size(); ++index) {
            const AccountRecord& record = m_records[index];
            if (record.link == LinkState::Tied && !pushed_ids.contains(record.local_id)) {
                remove(index);
            }
        }
        if (m_live > max_connections && m_live > live_before) {
            return problem(ProblemKind::BadRequest, texts::too_many_connections(max_connections));
        }
        return std::move(m_changes);
    }

  private:
    // Field by field, and tag by tag, only a change made on that machine since its last push
    // counts: a value it left as it was, which another machine has since replaced, stays
    // replaced. When both changed one field or one tag, the later push wins. A deleted PC
    // stays deleted.
    void take_known(std::size_t index, const PushedConnection& record) {
        const AccountRecord& stored = m_records[index];
        if (m_deleted[index]) {
            return;
        }
        // Most PCs of a push are as their machine last pushed them: nothing is built for those.
        if (stored.base && stored.base->password == record.fields.password &&
            stored.base->auto_connect == record.fields.auto_connect &&
            (!record.tags_given || stored.base->tags == record.fields.tags)) {
            return;
        }
        RecordUpdate update;
        update.key = stored.key;
        update.base = record.fields;
        if (stored.base) {
            // Saying nothing of tags leaves what the machine last pushed of them.
            if (!record.tags_given) {
                update.base.tags = stored.base->tags;
            }
            update.sets_password = stored.base->password != record.fields.password;
            update.sets_auto_connect = stored.base->auto_connect != record.fields.auto_connect;
            take_tags(update, stored, stored.base->tags, record);
        } else {
            // A link from before bases per field: its one digest tells whether either field
            // changed, not which, so a change takes both as that machine holds them. Such
            // links are older than tags, so the machine had pushed none.
            const bool changed = !stored.legacy_base || *stored.legacy_base != record.legacy;
            update.sets_password = changed;
            update.sets_auto_connect = changed;
            take_tags(update, stored, "", record);
        }
        update_fields(std::move(update), record);
    }

    void take_tags(RecordUpdate& update, const AccountRecord& stored, std::string_view base,
                   const PushedConnection& record) const {
        if (!record.tags_given || base == record.fields.tags) {
            return;
        }
        std::string merged = merged_tags(stored.tags, base, record.fields.tags, m_max_tags);
        if (merged != stored.tags) {
            update.sets_tags = true;
            update.tags = std::move(merged);
        }
    }

    void update_fields(RecordUpdate update, const PushedConnection& record) {
        if (update.sets_password) {
            update.sealed_password = seal(record.connection.password);
        }
        update.auto_connect = record.connection.auto_connect;
        m_changes.updated.push_back(std::move(update));
    }

    // The PC a pull sent this machine comes back under the page's own id: a field it changed
    // since (before a push could carry it back) is a change like any other. A page that says
    // nothing of tags added it without them.
    void take_sent(std::size_t index, const PushedConnection& record) {
        const AccountRecord& stored = m_records[index];
        if (m_deleted[index] || !stored.base || *stored.base == record.fields) {
            return;
        }
        RecordUpdate update;
        update.key = stored.key;
        update.base = record.fields;
        update.sets_password = stored.base->password != record.fields.password;
        update.sets_auto_connect = stored.base->auto_connect != record.fields.auto_connect;
        take_tags(update, stored, stored.base->tags, record);
        update_fields(std::move(update), record);
    }

    void take_unknown(const PushedConnection& record) {
        if (const auto index = candidate_for(record.connection)) {
            if (m_links[*index] == LinkState::Sent) {
                take_sent(*index, record);
            }
            m_links[*index] = LinkState::Tied;
            m_changes.tied.push_back(
                RecordTie{m_records[*index].key, record.connection.id, record.fields});
            return;
        }
        add(record);
    }

    // The record that a pushed id new to this machine stands for, if any: first one that a
    // pull sent it (the page adds those under ids of its own), then a deleted one that some
    // machine knew under this very id (a copy from before the deletion), then any live one it
    // has not tied yet. Deleted records found so stay deleted.
    std::optional<std::size_t> candidate_for(const Connection& connection) {
        index_pcs();
        const auto found = m_by_pc.find(identity_of(connection.name, connection.rustdesk_id));
        if (found == m_by_pc.end()) {
            return std::nullopt;
        }
        for (const std::size_t index : found->second) {
            if (m_links[index] == LinkState::Sent) {
                return index;
            }
        }
        for (const std::size_t index : found->second) {
            if (m_deleted[index] && m_links[index] == LinkState::None &&
                was_known_as(index, connection.id)) {
                return index;
            }
        }
        for (const std::size_t index : found->second) {
            if (!m_deleted[index] && m_links[index] == LinkState::None) {
                return index;
            }
        }
        return std::nullopt;
    }

    bool was_known_as(std::size_t index, std::string_view id) const {
        const AccountRecord& record = m_records[index];
        if (record.public_id == id) {
            return true;
        }
        const auto found = m_deleted_ids.find(record.key);
        if (found == m_deleted_ids.end()) {
            return false;
        }
        for (const std::string_view known : found->second) {
            if (known == id) {
                return true;
            }
        }
        return false;
    }

    void add(const PushedConnection& record) {
        if (m_public_ids.empty()) {
            for (const AccountRecord& stored : m_records) {
                m_public_ids.insert(stored.public_id);
            }
        }
        const Connection& connection = record.connection;
        std::string public_id = connection.id;
        while (m_public_ids.contains(public_id)) {
            public_id = new_record_id();
        }
        m_public_ids.insert(m_new_public_ids.emplace_back(public_id));
        m_changes.added.push_back(NewRecord{std::move(public_id), connection.name,
                                            connection.rustdesk_id, seal(connection.password),
                                            connection.auto_connect, record.fields.tags,
                                            connection.id, record.fields});
        ++m_live;
    }

    // Its link goes; a live record becomes a deleted one, which keeps the other machines that
    // still hold it from pushing it back.
    void remove(std::size_t index) {
        const RecordKey key = m_records[index].key;
        m_changes.unlinked.push_back(key);
        m_links[index] = LinkState::None;
        if (m_indexed) {
            index_pc(index);
        }
        if (!m_deleted[index]) {
            m_changes.deleted.push_back(key);
            m_deleted[index] = true;
            --m_live;
        }
    }

    // Only records not tied to this machine can stand for a new id; most are tied, so the
    // index holds few, and a record untied later in this push joins it in its place.
    void index_pcs() {
        if (m_indexed) {
            return;
        }
        for (std::size_t index = 0; index < m_records.size(); ++index) {
            if (m_links[index] != LinkState::Tied) {
                index_pc(index);
            }
        }
        m_indexed = true;
    }

    void index_pc(std::size_t index) {
        auto& same = m_by_pc[identity_of(m_records[index].name, m_records[index].rustdesk_id)];
        const auto place = std::lower_bound(same.begin(), same.end(), index);
        if (place == same.end() || *place != index) {
            same.insert(place, index);
        }
    }

    std::optional<std::vector<unsigned char>>
    seal(const std::optional<std::string>& password) const {
        if (!password) {
            return std::nullopt;
        }
        return m_box.seal(*password);
    }

    const std::vector<AccountRecord>& m_records;
    const SecretBox& m_box;
    std::size_t m_max_tags;
    std::vector<LinkState> m_links;
    std::vector<bool> m_deleted;
    std::size_t m_live = 0;
    std::unordered_map<RecordKey, std::vector<std::string_view>> m_deleted_ids;
    std::unordered_map<std::string, std::vector<std::size_t>> m_by_pc;
    bool m_indexed = false;
    std::unordered_set<std::string_view> m_public_ids;
    // Where the ids taken in this push live; a deque keeps them in place as it grows.
    std::deque<std::string> m_new_public_ids;
    ListChanges m_changes;
};

} // namespace

bool pushes_unknown_ids(const std::vector<AccountRecord>& records,
                        const std::vector<PushedConnection>& pushed) {
    const auto known = tied_ids(records);
    for (const PushedConnection& record : pushed) {
        if (!known.contains(record.connection.id)) {
            return true;
        }
    }
    return false;
}

Result<ListChanges> merge_push(const std::vector<AccountRecord>& records,
                               const std::vector<DeletedRecordId>& deleted_ids,
                               const std::vector<PushedConnection>& pushed, const SecretBox& box,
                               std::size_t max_connections, std::size_t max_tags) {
    return Merge(records, deleted_ids, box, max_tags).run(pushed, max_connections);
}

} // namespace halvorin::account
