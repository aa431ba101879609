#pragma once

#include "http/network.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace halvorin::account {

struct TlsFiles {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

struct HttpSettings {
    // Empty, or a path such as "/api" under which every endpoint lives.
    std::string base_path = "/api";
    std::vector<std::string> allowed_origins;
    // The header that carries the client's address, taken only from peers in trusted_proxies.
    std::optional<std::string> proxy_header;
    std::vector<Network> trusted_proxies = loopback_networks();
    // IPv6 clients count as one per network of this many bits (see client_group).
    unsigned ipv6_prefix = 64;
    // Threads that answer whole requests (and database connections).
    std::size_t threads = 8;
    std::size_t max_body_bytes = 1024 * 1024;
    std::optional<TlsFiles> tls;
    // A request's head and body, from its first byte, arrive within this or the connection ends.
    std::chrono::milliseconds request_deadline = std::chrono::seconds(10);
    // How long an open connection may wait for its next request.
    std::chrono::milliseconds keep_alive_idle = std::chrono::seconds(5);
    // Writing a reply to a client that does not read ends the connection after this.
    std::chrono::milliseconds write_deadline = std::chrono::seconds(10);
    // Open connections from one peer address (or IPv6 network); trusted proxies are not
    // counted when a proxy header is set, as a proxy speaks for every client.
    std::size_t max_connections_per_address = 64;
};

} // namespace halvorin::account
