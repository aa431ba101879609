#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvorin {

// The live state of a PC's session. Only the Error kind carries a text.
class ConnectionStatus {
public:
    enum class Kind : std::uint8_t { Disconnected, Connecting, Connected, Reconnecting, Error };

    ConnectionStatus() = default;
    static ConnectionStatus disconnected() { return ConnectionStatus(Kind::Disconnected); }
    static ConnectionStatus connecting() { return ConnectionStatus(Kind::Connecting); }
    static ConnectionStatus connected() { return ConnectionStatus(Kind::Connected); }
    static ConnectionStatus reconnecting() { return ConnectionStatus(Kind::Reconnecting); }
    static ConnectionStatus error(std::string text) {
        ConnectionStatus status(Kind::Error);
        status.m_error_text = std::move(text);
        return status;
    }

    Kind kind() const { return m_kind; }
    bool is(Kind kind) const { return m_kind == kind; }
    // Empty unless the kind is Error.
    const std::string& error_text() const { return m_error_text; }

    bool operator==(const ConnectionStatus&) const = default;

private:
    explicit ConnectionStatus(Kind kind) : m_kind(kind) {}

    Kind m_kind = Kind::Disconnected;
    std::string m_error_text;
};

// The name a plain status kind has in JSON ("Error" for the Error kind).
const char* status_kind_name(ConnectionStatus::Kind kind);

// One saved remote PC; members in the order in which every JSON text writes them.
struct PcConnection {
    std::string id;
    std::string name;
    std::string rustdesk_id;
    std::optional<std::string> password;
    bool auto_connect = false;
    ConnectionStatus status;
    std::uint32_t reconnect_attempts = 0;
    std::optional<std::string> last_connected;
    // The operator's groups (pc_tags.h); written only when there are some.
    std::vector<std::string> tags;

    bool operator==(const PcConnection&) const = default;
};

} // namespace halvorin
