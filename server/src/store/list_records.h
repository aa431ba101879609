#pragma once

#include "crypto/content_digest.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvorin::account {

using RecordKey = std::int64_t;

// How the machine that reads an account's list knows one of its records.
enum class LinkState {
    // Never pushed nor sent to it.
    None,
    // Sent by a pull; the page has not pushed it back under an id of its own yet.
    Sent,
    // Pushed by it under local_id.
    Tied,
};

// What a machine last pushed of the fields that a push may change, each on its own: a push
// changes a field only where it differs from this.
// Tags are kept as they were, in their order, as one text (tags_text).
struct FieldBases {
    ContentDigest password{};
    bool auto_connect = false;
    std::string tags;

    bool operator==(const FieldBases&) const = default;
};

// One record of an account, live or deleted, with the reading machine's link to it. Names and
// RustDesk IDs never change: a push that changes them makes another record.
struct AccountRecord {
    RecordKey key = 0;
    // The id it first joined the account under; machines without an id of their own see it.
    std::string public_id;
    std::string name;
    std::string rustdesk_id;
    std::optional<std::vector<unsigned char>> sealed_password;
    bool auto_connect = false;
    // As tags_text.
    std::string tags;
    bool deleted = false;
    LinkState link = LinkState::None;
    // Only when Tied: the machine's id. When Tied, its fields as it last pushed them; when
    // Sent, as the pull sent them, where known. A link from before fields had bases of their
    // own has one digest of both instead (legacy_base).
    std::string local_id;
    std::optional<FieldBases> base;
    std::optional<ContentDigest> legacy_base;
};

// The last push that changed the account, as one machine sent it: its body's digest and how
// many PCs it held.
struct PushMemo {
    ContentDigest body{};
    std::size_t count = 0;

    bool operator==(const PushMemo&) const = default;
};

// A record that a pull sends a machine for the first time, with its fields as the page will
// hold them.
struct SentRecord {
    RecordKey key = 0;
    FieldBases base;
};

// An id under which some machine of the account pushed a record that is now deleted.
struct DeletedRecordId {
    RecordKey key = 0;
    std::string local_id;
};

struct NewRecord {
    std::string public_id;
    std::string name;
    std::string rustdesk_id;
    std::optional<std::vector<unsigned char>> sealed_password;
    bool auto_connect = false;
    std::string tags;
    // Tied at once to the machine that pushed it.
    std::string local_id;
    FieldBases base;
};

// New values from the pushing machine, field by field, and its link's new bases.
struct RecordUpdate {
    RecordKey key = 0;
    bool sets_password = false;
    std::optional<std::vector<unsigned char>> sealed_password;
    bool sets_auto_connect = false;
    bool auto_connect = false;
    bool sets_tags = false;
    std::string tags;
    FieldBases base;
};

struct RecordTie {
    RecordKey key = 0;
    std::string local_id;
    FieldBases base;
};

// What one push changes, for the machine that pushed. Applied in the order of the members, so
// that an id moved from one record to another is free before it is taken again.
struct ListChanges {
    std::vector<RecordKey> unlinked;
    std::vector<RecordKey> deleted;
    std::vector<RecordUpdate> updated;
    std::vector<NewRecord> added;
    std::vector<RecordTie> tied;
    // Past this many deleted records, the account's oldest go; 0 keeps every one.
    std::size_t max_deleted = 0;

    bool empty() const {
        return unlinked.empty() && deleted.empty() && updated.empty() && added.empty() &&
               tied.empty();
    }
};

} // namespace halvorin::account
