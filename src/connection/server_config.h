#pragma once

#include "platform/environment.h"

#include <optional>
#include <string>
#include <string_view>

namespace halvorin {

// The operator's rendezvous and relay server and its public key.
struct ServerSettings {
    std::string address;
    std::string key;
};

// The settings fixed by this build.
ServerSettings built_in_server_settings();

// The client settings text brought to `settings`, or std::nullopt when the text already
// names the server and must stay untouched.
std::optional<std::string> rewrite_server_config(std::string_view text,
                                                 const ServerSettings& settings);

// Brings every client settings file to the server. Never fails: problems are passed over.
void write_server_config(const Folders& folders, const ServerSettings& settings);

} // namespace halvorin
