#pragma once

#include "core/result.h"
#include "crypto/content_digest.h"
#include "crypto/secret_box.h"
#include "domain/connection.h"
#include "store/list_records.h"

#include <vector>

namespace halvorin::account {

// A pushed PC with its fields as links keep them (tags as "" when it holds none or says nothing
// of them: tags_given tells), and the one digest of password and auto_connect that links from
// before kept (computed only when such a link is read).
struct PushedConnection {
    Connection connection;
    FieldBases fields;
    bool tags_given = false;
    ContentDigest legacy{};
};

// Whether the push holds an id that the pushing machine has not pushed before; only then does
// the merge need the ids of deleted records.
bool pushes_unknown_ids(const std::vector<AccountRecord>& records,
                        const std::vector<PushedConnection>& pushed);

// The changes that one machine's push makes to the account's records (as that machine sees
// them; see server/README.md for the rules). Fails when the account would end with more than
// max_connections PCs, unless the push does not add to their number; a PC keeps at most
// max_tags tags.
Result<ListChanges> merge_push(const std::vector<AccountRecord>& records,
                               const std::vector<DeletedRecordId>& deleted_ids,
                               const std::vector<PushedConnection>& pushed, const SecretBox& box,
                               std::size_t max_connections, std::size_t max_tags);

} // namespace halvorin::account
