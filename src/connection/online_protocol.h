#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvorin {

// The rendezvous server's answer to whether the PCs it knows are online, in the order asked.
enum class OnlineState : std::uint8_t { Unknown, Online, Offline };

// The one frame that asks the server about these IDs: a length header of 1 to 4 bytes, then the
// rendezvous message that holds the online request.
std::string encode_online_request(std::span<const std::string> peers);

// What the bytes received so far say: more are needed, the answer is there, or they cannot be
// one (garbled, oversized, or a `states` of the wrong length).
struct OnlineReply {
    enum class Kind : std::uint8_t { Incomplete, Answer, Unusable };
    Kind kind = Kind::Incomplete;
    std::vector<OnlineState> states;
};

// Reads the frames received so far for a request about `peers` IDs; a key exchange the server
// sends first is skipped.
OnlineReply read_online_reply(std::string_view received, std::size_t peers);

// The most bytes an answer about at most this many peers can take, key exchange included.
std::size_t longest_online_reply(std::size_t peers);

} // namespace halvorin
