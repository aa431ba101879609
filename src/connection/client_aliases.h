#pragma once

#include "platform/environment.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorin {

// The alias that a peer's settings file of the client gives the peer: the `alias` of its
// `[options]` table, when the text is valid TOML and the alias is a string that is not empty.
std::optional<std::string> peer_alias(std::string_view peer_settings);

// The aliases that the client's own peer settings give the peer with this ID (blanks removed),
// in each client folder where they can be read; empty where none is set.
std::vector<std::string> client_aliases(const Folders& folders, std::string_view rustdesk_id);

} // namespace halvorin
