/*
 * Carries an account's list between the plain form a page works with and the sealed, digested
 * records of the store. A push is checked, digested field by field and merged against records read
 * inside the same write transaction; a pull settles ids and what counts as sent first, and opens
 * the passwords last. Store work that fails partway returns its problem without reaching the
 * commit. push does not look for repeats itself, so repeated_push has to be asked before it.
 */
#include "domain/connection_lists.h"

#include "core/texts.h"
#include "core/utf8.h"
#include "domain/pull_answer.h"
#include "domain/push_merge.h"
#include "domain/tags.h"

#include <algorithm>
#include <unordered_set>

namespace halvorin::account {

namespace {

std::string element(std::size_t index) {
    return "connections[" + std::to_string(index) + "]";
}

// The answer holds indexes into records, so both must come from the same read. One password that
// does not open fails the whole list, since a PC shown without it would look as if it had none.
Result<std::vector<Connection>> open_records(const std::vector<AccountRecord>& records,
                                             const PullAnswer& answer, const SecretBox& box) {
    std::vector<Connection> list;
    list.reserve(answer.shown.size());
    for (const ShownRecord& shown : answer.shown) {
        const AccountRecord& record = records[shown.index];
        // The id comes from the answer, not the record: this sign-in may know the PC under another
        // one.
        Connection plain{shown.id,     record.name,         record.rustdesk_id,
                         std::nullopt, record.auto_connect, tags_of_text(record.tags)};
        if (record.sealed_password) {
            plain.password = box.open(*record.sealed_password);
            if (!plain.password) {
                return problem(ProblemKind::Internal,
                               "a stored password does not open with this key file");
            }
        }
        list.push_back(std::move(plain));
    }
    return list;
}

} // namespace

Result<void> check_list(const std::vector<Connection>& list, const ListLimits& limits) {
    // Comes before the loop, so an oversized list is refused without looking at its records.
    if (list.size() > limits.max_connections) {
        return bad_request(texts::too_many_connections(limits.max_connections));
    }
    // The views point into list, which outlives the set.
    std::unordered_set<std::string_view> ids;
    for (std::size_t index = 0; index < list.size(); ++index) {
        const Connection& record = list[index];
        // An absent password is measured as an empty one, and so passes whatever the cap.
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
            // Counted in characters, not bytes: with the default cap, a name of 256 two-byte
            // letters fits though it takes 512 bytes.
            if (count_characters(field.value) > field.cap) {
                return bad_request(
                    texts::field_too_long(element(index) + "." + field.field, field.cap));
            }
        }
        if (record.tags) {
            // The element's name is passed as a function, so its text is built only if it is
            // called for.
            if (auto checked = check_tags(
                    *record.tags, [index] { return element(index) + ".tags"; }, limits.max_tags,
                    limits.max_tag);
                !checked) {
                return checked;
            }
        }
        // The later of two equal ids is the one named: for ids a, b, a the text points at
        // connections[2]. Two empty ids count as equal too.
        if (!ids.insert(record.id).second) {
            return bad_request(texts::duplicate_id(element(index)));
        }
    }
    return Done{};
}

Result<std::vector<Connection>> ConnectionLists::pull(const SignIn& sign_in, Use use) {
    // Most pulls only read; one that sends records this sign-in has never seen must also
    // remember that, and then starts over as a write so that it answers from what it wrote.
    for (const ListAccess access : {ListAccess::Read, ListAccess::Write}) {
        auto transaction = m_store.open_list(sign_in, access);
        if (!transaction) {
            return std::move(transaction).problem();
        }
        // Passwords are loaded because both sent_records and open_records open them.
        auto records = (*transaction)->records(Passwords::Load);
        if (!records) {
            return std::move(records).problem();
        }
        const PullAnswer answer = answer_pull(records.value());
        // A look stays in the Read round whatever is newly sent, so it marks nothing.
        if (!answer.newly_sent.empty() && use == Use::Send) {
            if (access == ListAccess::Read) {
                // What was read is dropped: another push may land before the write transaction
                // opens, so the Write round reads and answers afresh. If nothing is newly sent by
                // then, it just commits.
                continue;
            }
            auto sent = sent_records(records.value(), answer.newly_sent);
            if (!sent) {
                return std::move(sent).problem();
            }
            if (auto marked = (*transaction)->mark_sent(sent.value()); !marked) {
                return marked.problem();
            }
        }
        if (auto committed = (*transaction)->commit(); !committed) {
            return committed.problem();
        }
        return open_records(records.value(), answer, m_box);
    }
    // Only a Read round can continue, and the Write round after it returns on every path, so the
    // loop does not run out.
    return problem(ProblemKind::Internal, "a pull ended without an answer");
}

// What the machine will hold of each record sent: the page takes an empty password for none.
Result<std::vector<SentRecord>>
ConnectionLists::sent_records(const std::vector<AccountRecord>& records,
                              const std::vector<RecordKey>& keys) const {
    // The result follows the order of records, not that of keys.
    std::unordered_set<RecordKey> wanted(keys.begin(), keys.end());
    std::vector<SentRecord> sent;
    sent.reserve(keys.size());
    for (const AccountRecord& record : records) {
        if (!wanted.contains(record.key)) {
            continue;
        }
        std::optional<std::string> password;
        if (record.sealed_password) {
            password = m_box.open(*record.sealed_password);
            if (!password) {
                return problem(ProblemKind::Internal,
                               "a stored password does not open with this key file");
            }
            // Digesting none here, as push does for a PC that comes without a password, lets the
            // two bases match. Otherwise the first push after the pull would seem to change the
            // password.
            if (password->empty()) {
                password.reset();
            }
        }
        sent.push_back(SentRecord{record.key, FieldBases{m_digester.digest_password(password),
                                                         record.auto_connect, record.tags}});
    }
    return sent;
}

// Only digests are compared; the body of the earlier push is not kept here.
Result<std::optional<std::size_t>> ConnectionLists::repeated_push(const SignIn& sign_in,
                                                                  std::string_view body) {
    auto transaction = m_store.open_list(sign_in, ListAccess::Read);
    if (!transaction) {
        return std::move(transaction).problem();
    }
    auto last = (*transaction)->last_push();
    if (!last) {
        return std::move(last).problem();
    }
    if (auto ended = (*transaction)->commit(); !ended) {
        return ended.problem();
    }
    if (!last.value() || last.value()->body != m_digester.digest(body)) {
        // A success that holds no count, for a sign-in with no remembered push or one with another
        // body. It differs from a count of 0, which is a repeat of an empty list.
        return std::optional<std::size_t>();
    }
    return std::optional<std::size_t>(last.value()->count);
}

Result<bool> ConnectionLists::push(const SignIn& sign_in, std::vector<Connection> list,
                                   std::string_view body) {
    // Runs before anything is digested or a transaction is opened, so a refused list costs the
    // store nothing.
    if (auto checked = check_list(list, m_limits); !checked) {
        return checked.problem();
    }
    const PushMemo memo{m_digester.digest(body), list.size()};
    std::vector<PushedConnection> pushed;
    pushed.reserve(list.size());
    for (Connection& record : list) {
        // Read before the record is moved into pushed below, as are the fields.
        const bool tags_given = record.tags.has_value();
        // Absent tags and an empty tag list may leave the same text here, so tags_given has to
        // travel along: the merge leaves tags alone when it is false.
        FieldBases fields{m_digester.digest_password(record.password), record.auto_connect,
                          tags_given ? tags_text(*record.tags) : std::string()};
        // The last member, the legacy digest, stays empty until merge_in finds a link that needs
        // it.
        pushed.push_back(PushedConnection{std::move(record), std::move(fields), tags_given, {}});
    }
    // Repeats are answered before this, so a push that comes here nearly always changes
    // something: it reads the list once, as it stands once no one else writes.
    auto writing = m_store.open_list(sign_in, ListAccess::Write);
    if (!writing) {
        return std::move(writing).problem();
    }
    auto changes = merge_in(**writing, pushed);
    if (!changes) {
        return std::move(changes).problem();
    }
    // A push that changes nothing is not remembered, so the memo stays that of the last push that
    // did.
    if (!changes->empty()) {
        // With the default limits this is 2000 * 10 = 20000 deleted PCs for the account.
        changes->max_deleted = m_limits.max_connections * m_limits.tombstones_per_connection;
        if (auto applied = (*writing)->apply(changes.value()); !applied) {
            return applied.problem();
        }
        // Shares the transaction with the changes: a memo without them would make the next try
        // look like a repeat and be skipped.
        if (auto remembered = (*writing)->remember_push(memo); !remembered) {
            return remembered.problem();
        }
    }
    if (auto committed = (*writing)->commit(); !committed) {
        return committed.problem();
    }
    return !changes->empty();
}

Result<ListChanges> ConnectionLists::merge_in(ListTransaction& transaction,
                                              std::vector<PushedConnection>& pushed) const {
    // The merge tells a changed password by comparing digests, so the sealed ones need not be
    // read.
    auto records = transaction.records(Passwords::Skip);
    if (!records) {
        return std::move(records).problem();
    }
    // Only links from before bases per field need the one digest of both fields.
    const bool legacy = std::any_of(records->begin(), records->end(),
                                    [](const AccountRecord& record) { return record.legacy_base; });
    if (legacy) {
        for (PushedConnection& record : pushed) {
            record.legacy =
                m_digester.digest(record.connection.password, record.connection.auto_connect);
        }
    }
    std::vector<DeletedRecordId> deleted_ids;
    // An id not tied to this sign-in may be an old copy of a deleted PC, which the merge
    // recognises by the ids machines knew it under. When each pushed id is tied, this read is
    // saved.
    if (pushes_unknown_ids(records.value(), pushed)) {
        auto ids = transaction.deleted_record_ids();
        if (!ids) {
            return std::move(ids).problem();
        }
        deleted_ids = std::move(ids).value();
    }
    // The cap is applied again, to the merged account: with a cap of 2000, two machines that push
    // 1500 different PCs each pass check_list, but the second push would make 3000 and is refused.
    return merge_push(records.value(), deleted_ids, pushed, m_box, m_limits.max_connections,
                      m_limits.max_tags);
}

} // namespace halvorin::account
