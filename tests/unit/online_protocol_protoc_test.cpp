// Our own encoding of the online query against protoc's encoding of the same messages, where
// protoc is at hand: the hand-written bytes of online_protocol_test.cpp could share a mistake
// with the code they check.
#include "connection/online_protocol.h"
#include "support/test_environment.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halvorin {
namespace {

using testing::read_text;
using testing::TemporaryFolder;
using testing::write_text;

constexpr std::string_view messages = R"(syntax = "proto3";
message OnlineRequest { string id = 1; repeated string peers = 2; }
message OnlineResponse { bytes states = 1; }
message KeyExchange { repeated bytes keys = 1; }
message RendezvousMessage {
  oneof union {
    OnlineRequest online_request = 23;
    OnlineResponse online_response = 24;
    KeyExchange key_exchange = 25;
  }
}
)";

class OnlineProtocolAgainstProtoc : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string_view{HALVORIN_PROTOC}.empty()) {
            GTEST_SKIP() << "protoc is not installed";
        }
        write_text(m_folder.path() / "rendezvous.proto", messages);
    }

    // protoc's binary encoding of a RendezvousMessage given in its text format.
    std::string encoded(const std::string& text) const {
        const auto folder = m_folder.path();
        write_text(folder / "message.txt", text);
        const std::string command =
            std::string{"'"} + HALVORIN_PROTOC + "' --proto_path='" + folder.string() +
            "' --encode=RendezvousMessage '" + (folder / "rendezvous.proto").string() + "' < '" +
            (folder / "message.txt").string() + "' > '" + (folder / "message.bin").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return read_text(folder / "message.bin");
    }

  private:
    TemporaryFolder m_folder;
};

// The payload of one frame, its length header checked against the payload's length.
std::string payload_of(const std::string& frame) {
    const std::size_t header = (static_cast<unsigned char>(frame.at(0)) & 3U) + 1;
    std::size_t length = 0;
    for (std::size_t at = header; at-- > 0;) {
        length = (length << 8) | static_cast<unsigned char>(frame.at(at));
    }
    EXPECT_EQ(length >> 2, frame.size() - header);
    return frame.substr(header);
}

std::string framed(const std::string& payload) {
    const std::size_t n = payload.size();
    const std::size_t header = n <= 0x3F ? 1 : n <= 0x3FFF ? 2 : n <= 0x3FFFFF ? 3 : 4;
    std::size_t value = (n << 2) | (header - 1);
    std::string out;
    for (std::size_t at = 0; at < header; ++at, value >>= 8) {
        out += static_cast<char>(value & 0xFF);
    }
    return out + payload;
}

TEST_F(OnlineProtocolAgainstProtoc, RequestsAreWhatProtocMakesOfTheSameMessage) {
    std::vector<std::string> thousand;
    for (int i = 0; i < 1000; ++i) {
        thousand.push_back(std::to_string(100000000 + i * 7919));
    }
    const std::vector<std::vector<std::string>> asked{
        {}, {"123456789"}, {"1", "22", "333333333333", "abc-def"}, thousand};
    for (const auto& peers : asked) {
        std::string text = "online_request {";
        for (const auto& peer : peers) {
            text += " peers: \"" + peer + "\"";
        }
        text += " }";
        EXPECT_EQ(payload_of(encode_online_request(peers)), encoded(text))
            << peers.size() << " peers";
    }
}

TEST_F(OnlineProtocolAgainstProtoc, RepliesAsProtocEncodesThemAreRead) {
    using State = OnlineState;
    const State on = State::Online;
    const State off = State::Offline;
    const std::string answer = framed(encoded(R"(online_response { states: "\240\100" })"));
    const std::string keys = framed(encoded(R"(key_exchange { keys: "k1" keys: "k2" })"));
    const std::vector<State> ten{on, off, on, off, off, off, off, off, off, on};

    for (const auto& [what, received] :
         {std::pair{"the answer", answer}, std::pair{"a key exchange first", keys + answer}}) {
        const OnlineReply reply = read_online_reply(received, 10);
        EXPECT_EQ(reply.kind, OnlineReply::Kind::Answer) << what;
        EXPECT_EQ(reply.states, ten) << what;
    }
    // 2,000 peers need 250 bytes of states, and so a length of two bytes inside the message.
    std::string states_text;
    std::vector<State> every_eighth;
    for (int byte = 0; byte < 250; ++byte) {
        states_text += "\\200";
        every_eighth.insert(every_eighth.end(), {on, off, off, off, off, off, off, off});
    }
    const OnlineReply long_reply = read_online_reply(
        framed(encoded("online_response { states: \"" + states_text + "\" }")), 2000);
    EXPECT_EQ(long_reply.kind, OnlineReply::Kind::Answer);
    EXPECT_EQ(long_reply.states, every_eighth);
}

} // namespace
} // namespace halvorin
