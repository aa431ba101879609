#pragma once

#include "platform/environment.h"

#include <string>
#include <string_view>
#include <vector>

namespace halvorin {

// A PC that the installed client remembers, from its own settings file for that peer. Its
// saved password is never read.
struct ClientPeer {
    std::string id;
    std::string alias;
    std::string hostname;
    std::string username;
    std::string platform;

    // What the operator knows it by: the alias, else the host name, else the ID.
    const std::string& shown_name() const;
    bool operator==(const ClientPeer&) const = default;
};

// The peer details of one settings file (`[options] alias`, `[info] hostname`, `username`,
// `platform`); a text that is not TOML gives the ID alone.
ClientPeer client_peer_from(std::string id, std::string_view peer_settings);

// Every peer of every client folder, by ID; where two folders know one ID, the first one's.
// A file whose name is not a plain ID, or that cannot be read, is passed over.
std::vector<ClientPeer> client_peers(const Folders& folders);

} // namespace halvorin
