#pragma once

#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorin::account {

// An address as the peer or a proxy gives it; an IPv4 address mapped into IPv6 is the IPv4 one.
std::optional<boost::asio::ip::address> parse_address(std::string_view text);

// A network such as 10.0.0.0/8 or fd00::/8; an address alone is a network of one.
struct Network {
    boost::asio::ip::address base;
    unsigned prefix = 0;

    bool contains(const boost::asio::ip::address& address) const;
};

std::optional<Network> parse_network(std::string_view text);

// 127.0.0.0/8 and ::1: a proxy on this machine.
std::vector<Network> loopback_networks();

bool contains_any(const std::vector<Network>& networks, const boost::asio::ip::address& address);

// What the throttles and the connection cap count as one client: an IPv4 address, or the
// IPv6 network of ipv6_prefix bits around it, as one holder gets a whole /64 and a fresh
// address in it at will. Texts that are no address stay as they are.
std::string client_group(const std::string& address, unsigned ipv6_prefix);

} // namespace halvorin::account
