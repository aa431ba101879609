#include "domain/connection_lists.h"

#include "core/texts.h"
#include "core/utf8.h"

#include <unordered_set>

namespace halvorin::account {

namespace {

std::string element(std::size_t index) {
    return "connections[" + std::to_string(index) + "]";
}

Problem bad_request(std::string text) {
    return problem(ProblemKind::BadRequest, std::move(text));
}

} // namespace

Result<void> check_list(const std::vector<Connection>& list, const ListLimits& limits) {
    if (list.size() > limits.max_connections) {
        return bad_request(texts::too_many_connections(limits.max_connections));
    }
    std::unordered_set<std::string_view> ids;
    for (std::size_t index = 0; index < list.size(); ++index) {
        const Connection& record = list[index];
        const struct {
            const char* field;
            std::string_view value;
            std::size_t cap;
        } fields[] = {
            {"id", record.id, limits.max_id},
            {"name", record.name, limits.max_name},
            {"rustdesk_id", record.rustdesk_id, limits.max_rustdesk_id},
            {"password", record.password ? std::string_view(*record.password) : "",
             limits.max_password},
        };
        for (const auto& field : fields) {
            if (count_characters(field.value) > field.cap) {
                return bad_request(
                    texts::field_too_long(element(index) + "." + field.field, field.cap));
            }
        }
        if (!ids.insert(record.id).second) {
            return bad_request(texts::duplicate_id(element(index)));
        }
    }
    return Done{};
}

Result<std::vector<Connection>> ConnectionLists::pull(AccountId account) {
    auto stored = m_store.load_connections(account);
    if (!stored) {
        return std::move(stored).problem();
    }
    std::vector<Connection> list;
    list.reserve(stored->size());
    for (StoredConnection& record : stored.value()) {
        Connection plain{std::move(record.id), std::move(record.name),
                         std::move(record.rustdesk_id), std::nullopt, record.auto_connect};
        if (record.sealed_password) {
            plain.password = m_box.open(*record.sealed_password);
            if (!plain.password) {
                return problem(ProblemKind::Internal,
                               "a stored password does not open with this key file");
            }
        }
        list.push_back(std::move(plain));
    }
    return list;
}

Result<void> ConnectionLists::push(AccountId account, const std::vector<Connection>& list) {
    if (auto checked = check_list(list, m_limits); !checked) {
        return checked;
    }
    std::vector<StoredConnection> sealed;
    sealed.reserve(list.size());
    for (const Connection& record : list) {
        StoredConnection stored{record.id, record.name, record.rustdesk_id, std::nullopt,
                                record.auto_connect};
        if (record.password) {
            stored.sealed_password = m_box.seal(*record.password);
        }
        sealed.push_back(std::move(stored));
    }
    return m_store.replace_connections(account, sealed);
}

} // namespace halvorin::account
