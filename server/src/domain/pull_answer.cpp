/*
 * Chooses the id under which one sign-in sees each live record and collects those not yet sent to
 * it, without storing anything itself.
 */
#include "domain/pull_answer.h"

#include "crypto/record_id.h"

#include <string_view>
#include <unordered_set>

namespace halvorin::account {

PullAnswer answer_pull(const std::vector<AccountRecord>& records) {
    std::unordered_set<std::string_view> taken;
    // Tied ids are gathered first, those of deleted records too, so that an id chosen below cannot
    // clash with one further on.
    for (const AccountRecord& record : records) {
        if (record.link == LinkState::Tied) {
            taken.insert(record.local_id);
        }
    }
    PullAnswer answer;
    // Views into the shown ids stay valid: the vector never grows past this.
    answer.shown.reserve(records.size());
    for (std::size_t index = 0; index < records.size(); ++index) {
        const AccountRecord& record = records[index];
        if (record.deleted) {
            continue;
        }
        if (record.link == LinkState::Tied) {
            answer.shown.push_back(ShownRecord{index, record.local_id});
            continue;
        }
        std::string id = record.public_id;
        while (taken.contains(id)) {
            id = new_record_id();
        }
        answer.shown.push_back(ShownRecord{index, std::move(id)});
        // Views the stored string, since id has been moved from.
        taken.insert(answer.shown.back().id);
        // Records already marked as sent are shown again but not reported again.
        if (record.link == LinkState::None) {
            answer.newly_sent.push_back(record.key);
        }
    }
    return answer;
}

} // namespace halvorin::account
