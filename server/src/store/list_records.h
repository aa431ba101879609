#pragma once

#include "crypto/content_digest.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvorin::account {

using RecordKey = std::int64_t;

// How the sign-in that reads an account's list knows one of its records.
enum class LinkState {
    // Never pushed nor sent to it.
    None,
    // Sent by a pull; the page has not pushed it back under an id of its own yet.
    Sent,
    // Pushed by it under local_id.
    Tied,
};

// One record of an account, live or deleted, with the reading sign-in's link to it. Names and
// RustDesk IDs never change: a push that changes them makes another record.
struct AccountRecord {
    RecordKey key = 0;
    // The id it first joined the account under; sign-ins without an id of their own see it.
    std::string public_id;
    std::string name;
    std::string rustdesk_id;
    std::optional<std::vector<unsigned char>> sealed_password;
    bool auto_connect = false;
    bool deleted = false;
    LinkState link = LinkState::None;
    // Only when Tied: the sign-in's id, and the digest of the fields as it last pushed them.
    std::string local_id;
    ContentDigest base{};
};

// The last push that changed the account, as one sign-in sent it: its body's digest and how
// many PCs it held.
struct PushMemo {
    ContentDigest body{};
    std::size_t count = 0;

    bool operator==(const PushMemo&) const = default;
};

// An id under which some sign-in of the account pushed a record that is now deleted.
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
    // Tied at once to the sign-in that pushed it.
    std::string local_id;
    ContentDigest base{};
};

// New values from the pushing sign-in, which also becomes its link's base.
struct RecordUpdate {
    RecordKey key = 0;
    std::optional<std::vector<unsigned char>> sealed_password;
    bool auto_connect = false;
    ContentDigest base{};
};

struct RecordTie {
    RecordKey key = 0;
    std::string local_id;
    ContentDigest base{};
};

// What one push changes, for the sign-in that pushed. Applied in the order of the members, so
// that an id moved from one record to another is free before it is taken again.
struct ListChanges {
    std::vector<RecordKey> unlinked;
    std::vector<RecordKey> deleted;
    std::vector<RecordUpdate> updated;
    std::vector<NewRecord> added;
    std::vector<RecordTie> tied;

    bool empty() const {
        return unlinked.empty() && deleted.empty() && updated.empty() && added.empty() &&
               tied.empty();
    }
};

} // namespace halvorin::account
