/*
 * Wraps sodium_init in a Result; only a negative return fails, since 1 means already initialised.
 */
#include "crypto/sodium_start.h"

#include <sodium.h>

namespace halvorin::account {

Result<void> start_sodium() {
    if (sodium_init() < 0) {
        return problem(ProblemKind::Internal, "libsodium could not be initialised");
    }
    return Done{};
}

} // namespace halvorin::account
