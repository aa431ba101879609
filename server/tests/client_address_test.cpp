#include "http/client_address.h"

#include <gtest/gtest.h>

namespace {

using namespace halvorin::account;

HttpSettings behind(std::string header, const std::vector<const char*>& trusted = {}) {
    HttpSettings settings;
    settings.proxy_header = std::move(header);
    for (const char* network : trusted) {
        settings.trusted_proxies.push_back(*parse_network(network));
    }
    return settings;
}

// A client may write any proxy header itself: only what trusted proxies appended counts.
TEST(ClientAddress, TheProxyHeaderIsReadFromTheRightPastTrustedHopsOnly) {
    struct Case {
        const char* peer;
        std::vector<std::pair<std::string, std::string>> headers;
        HttpSettings settings;
        const char* expected;
    };
    const HttpSettings forwarded = behind("X-Forwarded-For", {"10.0.0.0/8"});
    const Case cases[] = {
        {"127.0.0.1", {{"X-Real-IP", "203.0.113.7"}}, behind("X-Real-IP"), "203.0.113.7"},
        {"::1", {{"x-real-ip", "2001:db8::7"}}, behind("X-Real-IP"), "2001:db8::7"},
        // No header set, or a peer that is no trusted proxy: the peer.
        {"127.0.0.1", {{"X-Real-IP", "203.0.113.7"}}, HttpSettings{}, "127.0.0.1"},
        {"198.51.100.9", {{"X-Real-IP", "203.0.113.7"}}, behind("X-Real-IP"), "198.51.100.9"},
        {"198.51.100.9",
         {{"X-Real-IP", "203.0.113.7"}},
         behind("X-Real-IP", {"10.0.0.0/8"}),
         "198.51.100.9"},
        {"127.0.0.1", {{"X-Real-IP", "not-an-address"}}, behind("X-Real-IP"), "127.0.0.1"},
        {"127.0.0.1", {}, behind("X-Real-IP"), "127.0.0.1"},
        // What the client wrote stands left of what the proxies added.
        {"127.0.0.1", {{"X-Forwarded-For", "1.2.3.4, 203.0.113.7"}}, forwarded, "203.0.113.7"},
        {"127.0.0.1",
         {{"X-Forwarded-For", "1.2.3.4, 203.0.113.7, 10.1.2.3"}},
         forwarded,
         "203.0.113.7"},
        {"10.9.9.9",
         {{"X-Forwarded-For", "1.2.3.4"}, {"X-Forwarded-For", "203.0.113.7,10.0.0.2"}},
         forwarded,
         "203.0.113.7"},
        {"127.0.0.1", {{"X-Forwarded-For", "10.1.1.1, 10.2.2.2"}}, forwarded, "10.1.1.1"},
        {"127.0.0.1", {{"X-Forwarded-For", "1.2.3.4, junk, 10.2.2.2"}}, forwarded, "10.2.2.2"},
        {"::ffff:127.0.0.1", {{"X-Forwarded-For", "::ffff:203.0.113.7"}}, forwarded, "203.0.113.7"},
    };
    for (const Case& item : cases) {
        ApiRequest request;
        request.peer = item.peer;
        request.headers = item.headers;
        EXPECT_EQ(client_address(request, item.settings), item.expected)
            << item.peer << " " << (item.headers.empty() ? "" : item.headers.back().second);
    }
}

TEST(ClientAddress, IpVersionSixClientsCountPerNetworkAndVersionFourPerAddress) {
    EXPECT_EQ(client_group("203.0.113.7", 64), "203.0.113.7");
    EXPECT_EQ(client_group("2001:db8:1:2:aaaa::1", 64), "2001:db8:1:2::/64");
    EXPECT_EQ(client_group("2001:db8:1:2:ffff:ffff:ffff:ffff", 64), "2001:db8:1:2::/64");
    EXPECT_EQ(client_group("2001:db8:1:2:aaaa::1", 48), "2001:db8:1::/48");
    EXPECT_EQ(client_group("2001:db8:1:2fff::1", 57), "2001:db8:1:2f80::/57");
    EXPECT_EQ(client_group("2001:db8::1", 128), "2001:db8::1");
}

} // namespace
