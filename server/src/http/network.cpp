#include "http/network.h"

#include <charconv>

namespace halvorin::account {

namespace ip = boost::asio::ip;

namespace {

ip::address unmapped(const ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    }
    return address;
}

template <typename Bytes>
Bytes masked(Bytes bytes, unsigned prefix) {
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        const unsigned first_bit = static_cast<unsigned>(index) * 8;
        if (prefix <= first_bit) {
            bytes[index] = 0;
        } else if (prefix < first_bit + 8) {
            bytes[index] &= static_cast<unsigned char>(0xff << (first_bit + 8 - prefix));
        }
    }
    return bytes;
}

ip::address masked(const ip::address& address, unsigned prefix) {
    if (address.is_v4()) {
        return ip::address_v4(masked(address.to_v4().to_bytes(), prefix));
    }
    return ip::address_v6(masked(address.to_v6().to_bytes(), prefix));
}

} // namespace

std::optional<ip::address> parse_address(std::string_view text) {
    boost::system::error_code error;
    const ip::address address = ip::make_address(std::string(text), error);
    if (error) {
        return std::nullopt;
    }
    return unmapped(address);
}

bool Network::contains(const ip::address& address) const {
    const ip::address plain = unmapped(address);
    return plain.is_v4() == base.is_v4() && masked(plain, prefix) == base;
}

std::optional<Network> parse_network(std::string_view text) {
    const auto slash = text.find('/');
    const auto address = parse_address(text.substr(0, slash));
    if (!address) {
        return std::nullopt;
    }
    const unsigned bits = address->is_v4() ? 32 : 128;
    unsigned prefix = bits;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        const auto [end, error] = std::from_chars(digits.begin(), digits.end(), prefix);
        if (digits.empty() || error != std::errc{} || end != digits.end() || prefix > bits) {
            return std::nullopt;
        }
    }
    return Network{masked(*address, prefix), prefix};
}

std::vector<Network> loopback_networks() {
    return {*parse_network("127.0.0.0/8"), *parse_network("::1")};
}

bool contains_any(const std::vector<Network>& networks, const ip::address& address) {
    for (const Network& network : networks) {
        if (network.contains(address)) {
            return true;
        }
    }
    return false;
}

std::string client_group(const std::string& address, unsigned ipv6_prefix) {
    const auto parsed = parse_address(address);
    if (!parsed) {
        return address;
    }
    if (parsed->is_v4()) {
        return parsed->to_string();
    }
    if (ipv6_prefix >= 128) {
        return parsed->to_string();
    }
    return masked(*parsed, ipv6_prefix).to_string() + "/" + std::to_string(ipv6_prefix);
}

} // namespace halvorin::account
