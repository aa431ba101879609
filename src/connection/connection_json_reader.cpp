#include "connection/connection_json_reader.h"

#include "connection/json_scanner.h"

#include <array>
#include <cstdint>

namespace halvorin {

namespace {

enum Field : std::uint8_t {
    Id,
    Name,
    RustdeskId,
    Password,
    AutoConnect,
    Status,
    ReconnectAttempts,
    LastConnected,
    Tags,
    FieldCount,
    Unknown = FieldCount,
};

constexpr std::array<std::string_view, FieldCount> field_names{
    "id",           "name",   "rustdesk_id",        "password",
    "auto_connect", "status", "reconnect_attempts", "last_connected", "tags"};
// A record written as an array has these first; the tags may follow.
constexpr std::size_t array_fields = Tags;

// Password and LastConnected are left out, so an object without them is accepted and those members
// keep what PcConnection starts with.
constexpr std::array<Field, 6> required_fields{Id,          Name,   RustdeskId,
                                               AutoConnect, Status, ReconnectAttempts};

Field field_named(std::string_view name) {
    for (std::size_t i = 0; i < field_names.size(); ++i) {
        if (field_names[i] == name) {
            return static_cast<Field>(i);
        }
    }
    return Unknown;
}

// Used only in the error text; it has to be kept in step by hand with the kinds listed in
// kind_named.
constexpr std::string_view variant_list =
    "`Disconnected`, `Connecting`, `Connected`, `Reconnecting`, `Error`";

class ConnectionReader {
public:
    explicit ConnectionReader(std::string_view text) : m_json(text) {}

    Result<std::vector<PcConnection>> read_list() {
        std::vector<PcConnection> connections;
        m_json.skip_whitespace();
        if (m_json.at_end()) {
            return m_json.failure("EOF while parsing a value");
        }
        if (m_json.peek() != '[') {
            return m_json.failure(m_json.describe_unexpected("a list of connections"));
        }
        m_json.advance();
        m_json.skip_whitespace();
        // The empty list is settled here because read_connection refuses a `]` where a record
        // should start.
        if (m_json.peek() == ']') {
            m_json.advance();
        } else {
            for (;;) {
                PcConnection connection;
                if (auto read = read_connection(connection); !read) {
                    return fail(read.error());
                }
                connections.push_back(std::move(connection));
                auto more = m_json.list_continues(']', "EOF while parsing a list");
                if (!more) {
                    return fail(more.error());
                }
                if (!*more) {
                    break;
                }
            }
        }
        m_json.skip_whitespace();
        // The text must hold one list and nothing more: `[] []` fails here although its first list
        // is complete.
        if (!m_json.at_end()) {
            return m_json.failure("trailing characters");
        }
        return connections;
    }

private:
    Result<void> read_connection(PcConnection& connection) {
        m_json.skip_whitespace();
        if (m_json.at_end()) {
            return m_json.failure("EOF while parsing a value");
        }
        if (m_json.peek() == '{') {
            return read_connection_object(connection);
        }
        if (m_json.peek() == '[') {
            return read_connection_array(connection);
        }
        return m_json.failure(m_json.describe_unexpected("struct PcConnection"));
    }

    Result<void> read_connection_object(PcConnection& connection) {
        m_json.advance();
        // One bit per known field met so far: after `id` and `status` it is 1 + 32 = 33.
        std::uint32_t seen = 0;
        m_json.skip_whitespace();
        if (m_json.peek() == '}') {
            m_json.advance();
            return check_required(seen);
        }
        for (;;) {
            auto key = m_json.read_key();
            if (!key) {
                return fail(key.error());
            }
            const Field field = field_named(*key);
            if (field != Unknown) {
                // Checked before the value is read, so a second `id` fails at its key and cannot
                // overwrite the first. Unknown names set no bit and may repeat.
                const std::uint32_t bit = 1U << field;
                if ((seen & bit) != 0) {
                    return m_json.failure_before("duplicate field `" +
                                                 std::string(field_names[field]) + "`");
                }
                seen |= bit;
            }
            if (auto colon = m_json.expect_colon(); !colon) {
                return colon;
            }
            if (auto value = read_field(field, connection); !value) {
                return value;
            }
            auto more = m_json.list_continues('}', "EOF while parsing an object");
            if (!more) {
                return fail(more.error());
            }
            if (!*more) {
                return check_required(seen);
            }
        }
    }

    // Reports the first gap in the order of required_fields, not of the text: `{}` gives "missing
    // field `id`", and an object with only `id` and `name` gives `rustdesk_id`.
    Result<void> check_required(std::uint32_t seen) {
        for (const Field field : required_fields) {
            if ((seen & (1U << field)) == 0) {
                return m_json.failure_before("missing field `" + std::string(field_names[field]) +
                                             "`");
            }
        }
        return {};
    }

    Result<void> read_connection_array(PcConnection& connection) {
        m_json.advance();
        for (std::size_t index = 0; index < array_fields; ++index) {
            m_json.skip_whitespace();
            if (m_json.peek() == ']' || m_json.at_end()) {
                if (m_json.at_end()) {
                    return m_json.failure("EOF while parsing a list");
                }
                m_json.advance();
                return m_json.failure_before("invalid length " + std::to_string(index) +
                                             ", expected struct PcConnection with 8 elements");
            }
            if (auto value = read_field(static_cast<Field>(index), connection); !value) {
                return value;
            }
            if (index + 1 < array_fields) {
                auto more = m_json.list_continues(']', "EOF while parsing a list");
                if (!more) {
                    return fail(more.error());
                }
                if (!*more) {
                    return m_json.failure_before(
                        "invalid length " + std::to_string(index + 1) +
                        ", expected struct PcConnection with 8 elements");
                }
            }
        }
        m_json.skip_whitespace();
        if (m_json.peek() == ',') {
            m_json.advance();
            if (auto tags = read_field(Tags, connection); !tags) {
                return tags;
            }
            m_json.skip_whitespace();
        }
        if (m_json.peek() != ']') {
            return m_json.failure(m_json.at_end() ? "EOF while parsing a list"
                                                  : "trailing characters in a record of 8 elements");
        }
        m_json.advance();
        return {};
    }

    Result<void> read_field(Field field, PcConnection& c) {
        switch (field) {
        case Id:
            return m_json.read_string_value(c.id);
        case Name:
            return m_json.read_string_value(c.name);
        case RustdeskId:
            return m_json.read_string_value(c.rustdesk_id);
        case Password:
            return m_json.read_optional_string_value(c.password);
        case AutoConnect:
            return m_json.read_bool_value(c.auto_connect);
        case Status:
            return read_status(c.status);
        case ReconnectAttempts:
            return m_json.read_u32_value(c.reconnect_attempts);
        case LastConnected:
            return m_json.read_optional_string_value(c.last_connected);
        case Tags:
            return read_tags(c.tags);
        case Unknown:
            break;
        }
        return m_json.skip_value();
    }

    Result<void> read_tags(std::vector<std::string>& tags) {
        m_json.skip_whitespace();
        if (m_json.peek() == 'n') {
            tags.clear();
            return m_json.read_null_value();
        }
        if (m_json.peek() != '[') {
            if (m_json.at_end()) {
                return m_json.failure("EOF while parsing a value");
            }
            return m_json.failure(m_json.describe_unexpected("a sequence of tags"));
        }
        m_json.advance();
        m_json.skip_whitespace();
        if (m_json.peek() == ']') {
            m_json.advance();
            return {};
        }
        for (;;) {
            std::string tag;
            if (auto read = m_json.read_string_value(tag); !read) {
                return read;
            }
            tags.push_back(std::move(tag));
            auto more = m_json.list_continues(']', "EOF while parsing a list");
            if (!more) {
                return fail(more.error());
            }
            if (!*more) {
                return {};
            }
        }
    }

    static std::optional<ConnectionStatus::Kind> kind_named(std::string_view name) {
        using Kind = ConnectionStatus::Kind;
        for (const Kind kind : {Kind::Disconnected, Kind::Connecting, Kind::Connected,
                                Kind::Reconnecting, Kind::Error}) {
            if (name == status_kind_name(kind)) {
                return kind;
            }
        }
        return std::nullopt;
    }

    Result<void> unknown_variant(std::string_view name) {
        return m_json.failure_before("unknown variant `" + std::string(name) +
                                     "`, expected one of " + std::string(variant_list));
    }

    // Accepts two spellings: a bare string such as `"Connected"`, or an object with exactly one
    // member, such as `{"Connected":null}` or `{"Error":"text"}`.
    Result<void> read_status(ConnectionStatus& status) {
        m_json.skip_whitespace();
        if (m_json.peek() == '"') {
            std::string name;
            if (auto read = m_json.read_string_value(name); !read) {
                return read;
            }
            const auto kind = kind_named(name);
            if (!kind) {
                return unknown_variant(name);
            }
            // Error carries a text, which a bare string has no room for, so it is valid only in
            // the object form.
            if (*kind == ConnectionStatus::Kind::Error) {
                return m_json.failure_before("invalid type: unit variant, expected newtype variant");
            }
            status = plain_status(*kind);
            return {};
        }
        if (m_json.peek() != '{') {
            if (m_json.at_end()) {
                return m_json.failure("EOF while parsing a value");
            }
            return m_json.failure(m_json.describe_unexpected("enum ConnectionStatus"));
        }
        m_json.advance();
        m_json.skip_whitespace();
        if (m_json.peek() == '}') {
            return m_json.failure("expected a variant name, found an empty object");
        }
        auto name = m_json.read_key();
        if (!name) {
            return fail(name.error());
        }
        const auto kind = kind_named(*name);
        if (!kind) {
            return unknown_variant(*name);
        }
        if (auto colon = m_json.expect_colon(); !colon) {
            return colon;
        }
        if (*kind == ConnectionStatus::Kind::Error) {
            std::string text;
            if (auto read = m_json.read_string_value(text); !read) {
                return read;
            }
            status = ConnectionStatus::error(std::move(text));
        } else {
            // The other kinds carry nothing, so null is the only value allowed beside their name.
            if (auto read = m_json.read_null_value(); !read) {
                return read;
            }
            status = plain_status(*kind);
        }
        m_json.skip_whitespace();
        // A second member is refused here: `{"Connected":null,"Error":"x"}` stops at the comma.
        if (m_json.peek() != '}') {
            return m_json.failure(m_json.at_end() ? "EOF while parsing an object"
                                                  : "expected `}` after the one member of a status");
        }
        m_json.advance();
        return {};
    }

    // Callers must deal with Error first, as both branches of read_status do. The default turns
    // any kind not listed into disconnected, so a new kind needs its own case here as well as an
    // entry in kind_named.
    static ConnectionStatus plain_status(ConnectionStatus::Kind kind) {
        switch (kind) {
        case ConnectionStatus::Kind::Connecting:
            return ConnectionStatus::connecting();
        case ConnectionStatus::Kind::Connected:
            return ConnectionStatus::connected();
        case ConnectionStatus::Kind::Reconnecting:
            return ConnectionStatus::reconnecting();
        default:
            return ConnectionStatus::disconnected();
        }
    }

    JsonScanner m_json;
};

} // namespace

Result<std::vector<PcConnection>> decode_connections(std::string_view text) {
    return ConnectionReader(text).read_list();
}

} // namespace halvorin
