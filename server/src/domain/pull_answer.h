#pragma once

#include "store/list_records.h"

#include <cstddef>
#include <string>
#include <vector>

namespace halvorin::account {

struct ShownRecord {
    // Into the records given to answer_pull.
    std::size_t index = 0;
    std::string id;
};

struct PullAnswer {
    // The live records in the account's order, each under the id this sign-in should see.
    std::vector<ShownRecord> shown;
    // Records sent to this sign-in for the first time, to be remembered as sent.
    std::vector<RecordKey> newly_sent;
};

// A record the sign-in pushed is shown under its own id; any other under the id it joined
// the account with, or a fresh one when the sign-in already uses that id for another PC (the
// page would take the two for one and never add it).
PullAnswer answer_pull(const std::vector<AccountRecord>& records);

} // namespace halvorin::account
