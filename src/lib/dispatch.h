#pragma once

#include "connection/connection_manager.h"
#include "lib/guarded.h"

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace halvorin {

using GuardedManager = Guarded<ConnectionManager>;

struct DispatchResult {
    enum class Kind {
        Success, // `payload` is the value as compact JSON text
        Failure, // `payload` is the command's failure text
        Refusal, // `payload` says why the bridge refused the call; no command ran
    };
    Kind kind;
    std::string payload;
};

// Runs one of the commands by its exact name with a JSON object of arguments.
// Argument errors are refused before the manager is locked.
DispatchResult dispatch(GuardedManager& manager, std::string_view command,
                        const nlohmann::json& arguments);

// Locks the manager, kills every client of this run and tries a failed save once more,
// unless the lock is poisoned.
void shut_down(GuardedManager& manager);
// How many sessions shut_down would end now; none when the lock is poisoned, as it then ends none.
std::size_t sessions_a_close_ends(GuardedManager& manager);

} // namespace halvorin
