#include "connection/client_aliases.h"

#include "platform/client_places.h"
#include "platform/files.h"

#include <toml++/toml.h>

namespace halvorin {

namespace {

// A peer's settings hold a few lines the client wrote; anything near this is not one.
constexpr std::uint64_t most_peer_file_bytes = 256 * 1024;

// The ID names a file inside the peers folder and nothing else. The client never names a peer
// file with the characters it keeps out of file names (it writes such an ID in Base64), and on
// Windows a colon would open a stream of another file.
bool names_a_peer_file(std::string_view id) {
    constexpr std::string_view kept_out("<>:/\\|?*\0", 9);
    return !id.empty() && id.find_first_of(kept_out) == std::string_view::npos &&
           id.find("..") == std::string_view::npos;
}

} // namespace

std::optional<std::string> peer_alias(std::string_view peer_settings) {
    try {
        const toml::table settings = toml::parse(peer_settings);
        const auto* alias = settings["options"]["alias"].as_string();
        if (alias == nullptr || alias->get().empty()) {
            return std::nullopt;
        }
        return alias->get();
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

std::vector<std::string> client_aliases(const Folders& folders, std::string_view rustdesk_id) {
    std::string id(rustdesk_id);
    std::erase(id, ' ');
    if (!names_a_peer_file(id)) {
        return {};
    }
    std::vector<std::string> aliases;
    for (const auto& relative : client_places().peer_folders) {
        const auto roaming = folders.roaming_app_data();
        if (!roaming) {
            continue;
        }
        const auto text =
            read_file(*roaming / relative / path_from_text(id + ".toml"), most_peer_file_bytes);
        if (!text) {
            continue;
        }
        if (auto alias = peer_alias(*text)) {
            aliases.push_back(std::move(*alias));
        }
    }
    return aliases;
}

} // namespace halvorin
