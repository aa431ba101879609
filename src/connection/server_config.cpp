#include "connection/server_config.h"

#include "build_settings.h"

namespace halvorin {

ServerSettings built_in_server_settings() {
    return ServerSettings{build_settings::server_address, build_settings::server_key};
}

std::optional<std::string> rewrite_server_config(std::string_view /*text*/,
                                                 const ServerSettings& /*settings*/) {
    return std::nullopt;
}

void write_server_config(const Folders& /*folders*/, const ServerSettings& /*settings*/) {}

} // namespace halvorin
