#pragma once

#include "platform/environment.h"

#include <string>
#include <string_view>
#include <vector>

namespace halvorin {

// The aliases that the client's own peer settings give the peer with this ID (blanks removed),
// in each client folder where they can be read; empty where none is set.
std::vector<std::string> client_aliases(const Folders& folders, std::string_view rustdesk_id);

} // namespace halvorin
