#include "connection/client_peers.h"

#include "platform/client_places.h"
#include "platform/files.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <toml++/toml.h>

namespace halvorin {

namespace {

// As for the aliases: a peer's settings are a few lines.
constexpr std::uint64_t most_peer_details_bytes = 256 * 1024;
// Far more PCs than a client ever remembers; a folder beyond this is not the client's.
constexpr std::size_t most_peer_files = 100000;

// The client names a peer file after the peer's ID; an ID it cannot put in a file name (an
// address with a port) it writes in another form, which is no ID of ours.
bool plain_id(std::string_view id) {
    return !id.empty() && std::ranges::all_of(id, [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-' || c == '_' || c == '.' || c == '@';
    });
}

std::string text_at(const toml::table& settings, std::string_view table, std::string_view key) {
    const auto* value = settings[table][key].as_string();
    return value == nullptr ? std::string() : value->get();
}

} // namespace

const std::string& ClientPeer::shown_name() const {
    if (!alias.empty()) {
        return alias;
    }
    return hostname.empty() ? id : hostname;
}

ClientPeer client_peer_from(std::string id, std::string_view peer_settings) {
    ClientPeer peer;
    peer.id = std::move(id);
    try {
        const toml::table settings = toml::parse(peer_settings);
        peer.alias = text_at(settings, "options", "alias");
        peer.hostname = text_at(settings, "info", "hostname");
        peer.username = text_at(settings, "info", "username");
        peer.platform = text_at(settings, "info", "platform");
    } catch (const toml::parse_error&) {
        // The client still knows the peer; its details are lost.
    }
    return peer;
}

std::vector<ClientPeer> client_peers(const Folders& folders) {
    const auto roaming = folders.roaming_app_data();
    if (!roaming) {
        return {};
    }
    std::map<std::string, ClientPeer> found;
    for (const auto& relative : client_places().peer_folders) {
        std::error_code error;
        std::filesystem::directory_iterator entries(*roaming / relative, error);
        std::size_t seen = 0;
        for (; !error && entries != std::filesystem::directory_iterator() && seen < most_peer_files;
             entries.increment(error), ++seen) {
            const auto& path = entries->path();
            const std::string id = path_to_text(path.stem());
            if (path.extension() != ".toml" || !plain_id(id) || found.contains(id)) {
                continue;
            }
            const auto text = read_file(path, most_peer_details_bytes);
            if (!text) {
                continue;
            }
            found.emplace(id, client_peer_from(id, *text));
        }
    }
    std::vector<ClientPeer> peers;
    peers.reserve(found.size());
    for (auto& [id, peer] : found) {
        peers.push_back(std::move(peer));
    }
    return peers;
}

} // namespace halvorin
