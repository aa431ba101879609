#pragma once

#include "core/result.h"

namespace halvorin::account {

// Must succeed once before any other function of this folder is used; safe to call again.
Result<void> start_sodium();

} // namespace halvorin::account
