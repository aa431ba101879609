#pragma once

#include "platform/environment.h"

#include <string>

namespace halvorin {

// The first client executable that exists in the fixed order of places, else the fallback.
std::string find_rustdesk_path(const Folders& folders);

} // namespace halvorin
