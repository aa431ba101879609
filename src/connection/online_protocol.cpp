#include "connection/online_protocol.h"

namespace halvorin {

namespace {

// Fields of the server's messages that this query uses.
constexpr std::uint32_t online_request_field = 23;
constexpr std::uint32_t online_response_field = 24;
constexpr std::uint32_t key_exchange_field = 25;
constexpr std::uint32_t peers_field = 2;
constexpr std::uint32_t states_field = 1;

constexpr std::uint32_t varint_type = 0;
constexpr std::uint32_t fixed64_type = 1;
constexpr std::uint32_t length_type = 2;
constexpr std::uint32_t fixed32_type = 5;

// A server's key exchange holds a few keys; nothing near this is an answer of ours.
constexpr std::size_t longest_extra_message = 16 * 1024;

void append_varint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

void append_length_field(std::string& out, std::uint32_t field, std::string_view bytes) {
    append_varint(out, (static_cast<std::uint64_t>(field) << 3) | length_type);
    append_varint(out, bytes.size());
    out += bytes;
}

std::string framed(std::string_view payload) {
    const std::uint64_t length = payload.size();
    std::size_t header_bytes = 4;
    if (length <= 0x3F) {
        header_bytes = 1;
    } else if (length <= 0x3FFF) {
        header_bytes = 2;
    } else if (length <= 0x3FFFFF) {
        header_bytes = 3;
    }
    const std::uint64_t header = (length << 2) | (header_bytes - 1);
    std::string out;
    for (std::size_t i = 0; i < header_bytes; ++i) {
        out += static_cast<char>((header >> (8 * i)) & 0xFF);
    }
    out += payload;
    return out;
}

// Reads Protocol Buffers' wire format, refusing whatever runs past the end.
class WireReader {
  public:
    explicit WireReader(std::string_view bytes) : m_rest(bytes) {}
    bool at_end() const { return m_rest.empty(); }

    std::optional<std::uint64_t> varint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_rest.empty()) {
                return std::nullopt;
            }
            const auto byte = static_cast<unsigned char>(m_rest.front());
            m_rest.remove_prefix(1);
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
        return std::nullopt;
    }
    std::optional<std::string_view> bytes() {
        const auto length = varint();
        if (!length || *length > m_rest.size()) {
            return std::nullopt;
        }
        const std::string_view taken = m_rest.substr(0, *length);
        m_rest.remove_prefix(*length);
        return taken;
    }
    // Passes over a field of another number; false where its value cannot be read.
    bool skip(std::uint32_t type) {
        switch (type) {
        case varint_type:
            return varint().has_value();
        case length_type:
            return bytes().has_value();
        case fixed64_type:
            return take(8);
        case fixed32_type:
            return take(4);
        default:
            return false;
        }
    }

  private:
    bool take(std::size_t count) {
        if (m_rest.size() < count) {
            return false;
        }
        m_rest.remove_prefix(count);
        return true;
    }

    std::string_view m_rest;
};

struct Field {
    std::uint32_t number;
    std::uint32_t type;
};

std::optional<Field> next_field(WireReader& reader) {
    const auto tag = reader.varint();
    if (!tag || (*tag >> 3) == 0 || (*tag >> 3) > 0x1FFFFFFF) {
        return std::nullopt;
    }
    return Field{static_cast<std::uint32_t>(*tag >> 3), static_cast<std::uint32_t>(*tag & 7)};
}

enum class MessageKind : std::uint8_t { KeyExchange, Answer, Unusable };

struct Message {
    MessageKind kind = MessageKind::Unusable;
    std::string_view states;
};

// The last value of a field wins, as in any reader of this format.
Message read_message(std::string_view payload) {
    WireReader reader(payload);
    Message message;
    while (!reader.at_end()) {
        const auto field = next_field(reader);
        if (!field) {
            return {};
        }
        if (field->type == length_type &&
            (field->number == online_response_field || field->number == key_exchange_field)) {
            const auto inner = reader.bytes();
            if (!inner) {
                return {};
            }
            if (field->number == key_exchange_field) {
                message = {MessageKind::KeyExchange, {}};
                continue;
            }
            message = {MessageKind::Answer, {}};
            WireReader response(*inner);
            while (!response.at_end()) {
                const auto member = next_field(response);
                if (!member) {
                    return {};
                }
                if (member->number == states_field && member->type == length_type) {
                    const auto states = response.bytes();
                    if (!states) {
                        return {};
                    }
                    message.states = *states;
                } else if (!response.skip(member->type)) {
                    return {};
                }
            }
        } else if (!reader.skip(field->type)) {
            return {};
        }
    }
    return message;
}

} // namespace

std::string encode_online_request(std::span<const std::string> peers) {
    // The asker's own ID stays empty, which the format writes as nothing at all.
    std::string request;
    for (const std::string& peer : peers) {
        append_length_field(request, peers_field, peer);
    }
    std::string message;
    append_length_field(message, online_request_field, request);
    return framed(message);
}

std::size_t longest_online_reply(std::size_t peers) {
    return longest_extra_message + 16 + (peers + 7) / 8;
}

OnlineReply read_online_reply(std::string_view received, std::size_t peers) {
    const std::size_t longest = longest_online_reply(peers);
    while (!received.empty()) {
        const std::size_t header_bytes = (static_cast<unsigned char>(received.front()) & 3) + 1;
        if (received.size() < header_bytes) {
            return {};
        }
        std::uint64_t header = 0;
        for (std::size_t i = 0; i < header_bytes; ++i) {
            header |= static_cast<std::uint64_t>(static_cast<unsigned char>(received[i]))
                      << (8 * i);
        }
        const std::uint64_t length = header >> 2;
        if (length > longest) {
            return {OnlineReply::Kind::Unusable, {}};
        }
        if (received.size() - header_bytes < length) {
            return {};
        }
        const Message message = read_message(received.substr(header_bytes, length));
        received.remove_prefix(header_bytes + length);
        if (message.kind == MessageKind::KeyExchange) {
            continue;
        }
        if (message.kind == MessageKind::Unusable || message.states.size() != (peers + 7) / 8) {
            return {OnlineReply::Kind::Unusable, {}};
        }
        OnlineReply reply{OnlineReply::Kind::Answer, {}};
        reply.states.reserve(peers);
        for (std::size_t i = 0; i < peers; ++i) {
            const auto byte = static_cast<unsigned char>(message.states[i / 8]);
            const bool online = ((byte >> (7 - i % 8)) & 1) != 0;
            reply.states.push_back(online ? OnlineState::Online : OnlineState::Offline);
        }
        return reply;
    }
    return {};
}

} // namespace halvorin
