#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace halvorin::account {

// One remote PC of an account's list, as the page sends and receives it.
struct Connection {
    std::string id;
    std::string name;
    std::string rustdesk_id;
    std::optional<std::string> password;
    bool auto_connect = false;
    // Absent when the sender says nothing of tags (pages from before them); read from the
    // store, always there.
    std::optional<std::vector<std::string>> tags;

    bool operator==(const Connection&) const = default;
};

// Caps in characters, generous for what an operator types; they bound what one account stores.
struct ListLimits {
    std::size_t max_connections = 2000;
    // Deleted PCs kept per account, as tombstones, for each PC it may hold: every push and
    // pull reads them, so they count against the list's cap too.
    std::size_t tombstones_per_connection = 10;
    std::size_t max_id = 128;
    std::size_t max_name = 256;
    std::size_t max_rustdesk_id = 64;
    std::size_t max_password = 256;
    std::size_t max_tags = 20;
    std::size_t max_tag = 40;
};

} // namespace halvorin::account
