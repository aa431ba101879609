#pragma once

#include "core/result.h"
#include "http/http_settings.h"
#include "store/pg_connection.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace halvorin::account {

inline constexpr const char* page_origin = "halvorin://app";

inline HttpSettings page_http_settings() {
    HttpSettings settings;
    settings.allowed_origins = {page_origin};
    return settings;
}

// Where the health, readiness and metrics endpoints answer apart from the public port.
struct AdminListen {
    std::string address = "127.0.0.1";
    int port = 8788;
};

struct Options {
    std::string listen_address = "127.0.0.1";
    // Plain HTTP on an address other than loopback, where a proxy in front does TLS.
    bool allow_plain_http = false;
    int port = 8787;
    // The SQLite file, unless database_url names a PostgreSQL database.
    std::filesystem::path database;
    std::string database_url;
    PgTimeouts database_timeouts;
    std::filesystem::path key_file;
    std::chrono::seconds token_lifetime = std::chrono::hours(24 * 30);
    // "-" for standard output, "off", or a file to append to.
    std::string access_log = "-";
    std::size_t max_connections = 2000;
    // Bytes of list replies kept in memory; 0 keeps none.
    std::size_t reply_cache_bytes = 64 * 1024 * 1024;
    // Registrations one client may make in an hour.
    std::size_t registrations_per_hour = 5;
    // Password hashes computed at once, 64 MiB each.
    std::size_t password_hashes = 4;
    HttpSettings http = page_http_settings();
    // Nothing: off.
    std::optional<AdminListen> admin_listen = AdminListen{};
};

// "HOST:PORT", "[IPV6]:PORT" or "off".
std::optional<std::optional<AdminListen>> parse_admin_listen(const std::string& text);

struct HelpWanted {};
struct VersionWanted {};

// Reads the command line; the data folder defaults to $XDG_DATA_HOME/halvorin-account (or
// ~/.local/share/halvorin-account).
std::variant<Options, HelpWanted, VersionWanted, Problem> parse_options(int argc,
                                                                        const char* const argv[]);

std::string usage_text();

} // namespace halvorin::account
