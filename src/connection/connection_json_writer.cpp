#include "connection/connection_json_writer.h"

#include <array>
#include <charconv>

namespace halvorin {

namespace {

// The unsigned type matters: as a signed char, a UTF-8 byte such as 0xC3 would be negative, pass
// the test for < 0x20 and be escaped.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_escape(std::string& out, unsigned char c) {
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default: {
        static constexpr std::string_view hex = "0123456789abcdef";
        const std::array<char, 6> escaped{'\\', 'u', '0', '0', hex[c >> 4U], hex[c & 0xFU]};
        out.append(escaped.data(), escaped.size());
    }
    }
}

void append_optional(std::string& out, const std::optional<std::string>& value) {
    if (value) {
        append_json_string(out, *value);
    } else {
        out += "null";
    }
}

void append_number(std::string& out, std::uint32_t value) {
    // Ten digits hold the largest value, 4294967295, so to_chars cannot run out of room and its
    // error code needs no test.
    std::array<char, 10> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

// The member separators of the two layouts, with the indentation of a record at level 1.
struct Punctuation {
    std::string_view open;       // before the first member's name
    std::string_view next;       // between members
    std::string_view colon;      // between a name and its value
    std::string_view close;      // after the last member
    std::string_view error_open; // inside an Error status object
    std::string_view error_close;
    std::string_view list_open; // around and between the items of a member's list
    std::string_view list_next;
    std::string_view list_close;
};

constexpr Punctuation compact{"{", ",", ":", "}", "{", "}", "[", ",", "]"};
constexpr Punctuation indented{"{\n    ",   ",\n    ",   ": ",        "\n  }", "{\n      ",
                               "\n    }",   "[\n      ", ",\n      ", "\n    ]"};

// An error becomes an object with its text, as {"Error":"text"}; the other kinds become a bare
// string. The kind name is not escaped, so it must hold no character that needs it.
void append_status(std::string& out, const ConnectionStatus& status, const Punctuation& p) {
    if (!status.is(ConnectionStatus::Kind::Error)) {
        out += '"';
        out += status_kind_name(status.kind());
        out += '"';
        return;
    }
    out += p.error_open;
    out += "\"Error\"";
    out += p.colon;
    append_json_string(out, status.error_text());
    out += p.error_close;
}

void append_member(std::string& out, std::string_view name, const Punctuation& p) {
    out += '"';
    out += name;
    out += '"';
    out += p.colon;
}

} // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    // start marks the first byte not yet copied, so runs without escapes are appended whole. For
    // a"b the loop appends a, then the escape, and sets start to 2; the append after the loop adds
    // b.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (needs_escape(c)) {
            out.append(text.data() + start, i - start);
            append_escape(out, c);
            start = i + 1;
        }
    }
    out.append(text.data() + start, text.size() - start);
    out += '"';
}

void append_connection(std::string& out, const PcConnection& c, JsonLayout layout) {
    const Punctuation& p = layout == JsonLayout::Compact ? compact : indented;
    out += p.open;
    append_member(out, "id", p);
    append_json_string(out, c.id);
    out += p.next;
    append_member(out, "name", p);
    append_json_string(out, c.name);
    out += p.next;
    append_member(out, "rustdesk_id", p);
    append_json_string(out, c.rustdesk_id);
    out += p.next;
    append_member(out, "password", p);
    append_optional(out, c.password);
    out += p.next;
    append_member(out, "auto_connect", p);
    out += c.auto_connect ? "true" : "false";
    out += p.next;
    append_member(out, "status", p);
    append_status(out, c.status, p);
    out += p.next;
    append_member(out, "reconnect_attempts", p);
    append_number(out, c.reconnect_attempts);
    out += p.next;
    append_member(out, "last_connected", p);
    append_optional(out, c.last_connected);
    if (!c.tags.empty()) {
        out += p.next;
        append_member(out, "tags", p);
        out += p.list_open;
        for (std::size_t i = 0; i < c.tags.size(); ++i) {
            if (i > 0) {
                out += p.list_next;
            }
            append_json_string(out, c.tags[i]);
        }
        out += p.list_close;
    }
    out += p.close;
}

std::string encode_connection(const PcConnection& connection, JsonLayout layout) {
    std::string out;
    append_connection(out, connection, layout);
    return out;
}

std::string encode_connections(std::span<const PcConnection> connections, JsonLayout layout) {
    std::string out;
    // Without this the indented layout would put line feeds and blanks between the brackets.
    if (connections.empty()) {
        return "[]";
    }
    // A typical record takes about 250 bytes indented; one allocation for most lists.
    out.reserve(connections.size() * 300);
    const bool compact_layout = layout == JsonLayout::Compact;
    out += compact_layout ? "[" : "[\n  ";
    bool first = true;
    for (const PcConnection& connection : connections) {
        if (!first) {
            out += compact_layout ? "," : ",\n  ";
        }
        first = false;
        append_connection(out, connection, layout);
    }
    out += compact_layout ? "]" : "\n]";
    return out;
}

} // namespace halvorin
