#pragma once

#include "core/result.h"
#include "store/list_records.h"

#include <optional>
#include <vector>

namespace halvorin::account {

enum class ListAccess { Read, Write };

// Sealed passwords are of no use to a push.
enum class Passwords { Skip, Load };

// One transaction over an account's list as one sign-in sees it: everything read belongs to
// one state of the list, and nothing applied is seen by others before commit(). Dropped
// without commit(), it changes nothing.
class ListTransaction {
  public:
    virtual ~ListTransaction() = default;

    // Every record of the account, deleted ones included, in the order they joined it.
    virtual Result<std::vector<AccountRecord>> records(Passwords passwords) = 0;
    // The ids that any sign-in of the account pushed for records that are now deleted.
    virtual Result<std::vector<DeletedRecordId>> deleted_record_ids() = 0;

    // Nothing before the sign-in's first push that changed something.
    virtual Result<std::optional<PushMemo>> last_push() = 0;

    // These three need ListAccess::Write.
    virtual Result<void> apply(const ListChanges& changes) = 0;
    virtual Result<void> remember_push(const PushMemo& memo) = 0;
    virtual Result<void> mark_sent(const std::vector<SentRecord>& sent) = 0;

    virtual Result<void> commit() = 0;
};

} // namespace halvorin::account
