#include "connection/online_protocol.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halvorin {
namespace {

using State = OnlineState;
using Kind = OnlineReply::Kind;

std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int value : values) {
        out += static_cast<char>(value);
    }
    return out;
}

TEST(OnlineProtocol, ARequestIsOneFrameOfTheRendezvousMessage) {
    const std::vector<std::string> one{"123456789"};
    EXPECT_EQ(encode_online_request(one),
              bytes({0x38, 0xBA, 0x01, 0x0B, 0x12, 0x09}) + "123456789");
    EXPECT_EQ(encode_online_request({}), bytes({0x0C, 0xBA, 0x01, 0x00}));
    // 1,000 IDs of nine digits: 11,004 bytes of payload, so a two-byte header.
    const std::vector<std::string> many(1000, "123456789");
    const std::string frame = encode_online_request(many);
    const unsigned header = (11004U << 2) | 1U;
    EXPECT_EQ(frame.size(), 11006U);
    EXPECT_EQ(frame.substr(0, 2),
              bytes({static_cast<int>(header & 0xFF), static_cast<int>(header >> 8)}));
}

TEST(OnlineProtocol, RepliesAreReadBitByBitOrNotAtAll) {
    const State on = State::Online;
    const State off = State::Offline;
    // Online: peers 0, 2 and 9 of 10.
    const std::string ten = bytes({0x1C, 0xC2, 0x01, 0x04, 0x0A, 0x02, 0xA0, 0x40});
    const std::vector<State> ten_states{on, off, on, off, off, off, off, off, off, on};
    const std::string key_exchange = bytes({0x1C, 0xCA, 0x01, 0x04, 0x0A, 0x02, 'k', 'k'});
    const struct {
        const char* what;
        std::string reply;
        std::size_t peers;
        Kind kind;
        std::vector<State> states;
    } cases[] = {
        {"10 peers", ten, 10, Kind::Answer, ten_states},
        {"17 peers: the first eight and the last",
         bytes({0x20, 0xC2, 0x01, 0x05, 0x0A, 0x03, 0xFF, 0x00, 0x80}),
         17,
         Kind::Answer,
         {on, on, on, on, on, on, on, on, off, off, off, off, off, off, off, off, on}},
        {"a key exchange first", key_exchange + ten, 10, Kind::Answer, ten_states},
        {"a longer header than needed", bytes({0x1D, 0x00}) + ten.substr(1), 10, Kind::Answer,
         ten_states},
        {"other fields passed over", bytes({0x24, 0x08, 0x05}) + ten.substr(1), 10, Kind::Answer,
         ten_states},
        {"nothing yet", "", 10, Kind::Incomplete, {}},
        {"only a key exchange", key_exchange, 10, Kind::Incomplete, {}},
        {"a header longer than what came", ten.substr(0, 4), 10, Kind::Incomplete, {}},
        {"a header cut short", bytes({0x1D}), 10, Kind::Incomplete, {}},
        {"garbage",
         bytes({0x1C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         10,
         Kind::Unusable,
         {}},
        {"states of the wrong length", ten, 17, Kind::Unusable, {}},
        {"no states at all", bytes({0x0C, 0xC2, 0x01, 0x00}), 10, Kind::Unusable, {}},
        {"a message of another kind", bytes({0x0C, 0xBA, 0x01, 0x00}), 10, Kind::Unusable, {}},
        {"an oversized frame", bytes({0xFF, 0xFF, 0xFF, 0xFF}), 10, Kind::Unusable, {}},
        {"states running past the message",
         bytes({0x1C, 0xC2, 0x01, 0x04, 0x0A, 0x09, 0xA0, 0x40}),
         10,
         Kind::Unusable,
         {}},
    };
    for (const auto& c : cases) {
        const OnlineReply reply = read_online_reply(c.reply, c.peers);
        EXPECT_EQ(reply.kind, c.kind) << c.what;
        EXPECT_EQ(reply.states, c.states) << c.what;
    }
}

} // namespace
} // namespace halvorin
