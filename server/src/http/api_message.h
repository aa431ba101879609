#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvorin::account {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Header names compare without regard to case, as HTTP has it.
bool header_name_is(std::string_view name, std::string_view wanted);

// One whole request as the transport read it: the routes never see a socket.
struct ApiRequest {
    std::string method;
    // Without the query.
    std::string path;
    HeaderList headers;
    std::string body;
    // The connection's peer address.
    std::string peer;

    // The first value of a header, if it was sent.
    std::optional<std::string_view> header(std::string_view name) const;
    bool has_header(std::string_view name) const { return header(name).has_value(); }
};

struct ApiReply {
    int status = 200;
    HeaderList headers;
    // Shared, so that a cached reply goes out without a copy.
    std::shared_ptr<const std::string> body;
    // End the connection after this reply: what is left of the request cannot be read as the
    // next one.
    bool close = false;

    void set_header(std::string_view name, std::string value);
    std::optional<std::string_view> header(std::string_view name) const;
    std::size_t body_size() const { return body ? body->size() : 0; }
};

} // namespace halvorin::account
