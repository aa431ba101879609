#pragma once

#include "platform/client_places.h"
#include "platform/environment.h"

#include <string>

namespace halvorin {

// The first client executable that exists in the fixed order of places, else the fallback.
std::string find_rustdesk_path(const Folders& folders);

// The same search over the given places, so that tests can put them in a temporary folder.
std::string locate_client(const Folders& folders, const ClientPlaces& places);

} // namespace halvorin
