#pragma once

#include "platform/client_places.h"
#include "platform/environment.h"

#include <optional>
#include <string>

namespace halvorin {

// The client the operator chose when it can still be started; else the first client
// executable that exists in the fixed order of places; else the fallback.
std::string find_rustdesk_path(const Folders& folders,
                               const std::optional<std::string>& remembered = std::nullopt);

// The same search over the given places, so that tests can put them in a temporary folder.
std::string locate_client(const Folders& folders, const ClientPlaces& places,
                          const std::optional<std::string>& remembered = std::nullopt);

} // namespace halvorin
