/*
 * Reads one JSON text from front to back with a single position, m_pos, and hands out keys and
 * values without building a tree. A decoder consumes the opening brace itself, then repeats
 * read_key, expect_colon, a value reader and list_continues until the last gives false. The value
 * readers skip leading white space, while the private helpers start right on the first byte of
 * their token. A failure leaves the position where reading stopped, so a scan is not resumed after
 * one. read_key and skip_value share the buffer m_key, so a key needed after a skipped value has
 * to be copied first.
 */
#include "connection/json_scanner.h"

#include <array>
#include <charconv>

namespace halvorin {

namespace {

// Bounds the recursion of skip_value, and with it the stack. The outermost skipped container has
// depth 0, so 127 nested ones pass and the 128th is refused. Containers the caller opened itself
// are not counted.
constexpr int max_depth = 128;

// Bytes that end the plain run of a string: the quotation mark, the backslash, control
// characters and the start of every non-ASCII sequence.
constexpr std::array<bool, 256> string_stops = [] {
    std::array<bool, 256> stops{};
    for (std::size_t c = 0; c < 256; ++c) {
        stops[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    }
    return stops;
}();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for anything but a hex digit, including the '\0' that peek returns at the end of the
// text.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Writes one code point as one to four UTF-8 bytes. U+20AC takes the three-byte branch: 0xE0 | 2,
// 0x80 | 2 and 0x80 | 0x2C give E2 82 AC. There is no check for surrogates or values above
// U+10FFFF; append_escape rules them out before it calls.
void append_code_point(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6U));
        out += static_cast<char>(0x80 | (cp & 0x3FU));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12U));
        out += static_cast<char>(0x80 | ((cp >> 6U) & 0x3FU));
        out += static_cast<char>(0x80 | (cp & 0x3FU));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18U));
        out += static_cast<char>(0x80 | ((cp >> 12U) & 0x3FU));
        out += static_cast<char>(0x80 | ((cp >> 6U) & 0x3FU));
        out += static_cast<char>(0x80 | (cp & 0x3FU));
    }
}

} // namespace

Failure JsonScanner::failure_at(std::size_t offset, std::string_view description) const {
    std::size_t line = 1;
    std::size_t column = 1;
    // The position may have reached the end of the text, so the scan is clamped to the bytes that
    // exist.
    const std::size_t end = offset < m_text.size() ? offset : m_text.size();
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(m_text[i]);
        if (c == '\n') {
            ++line;
            // UTF-8 continuation bytes (10xxxxxx) do not move the column, so a two-byte letter
            // counts as one.
            column = 1;
        } else if ((c & 0xC0U) != 0x80U) {
            ++column;
        }
    }
    return fail(std::string(description) + " at line " + std::to_string(line) + " column " +
                std::to_string(column));
}

Failure JsonScanner::failure(std::string_view description) const {
    return failure_at(m_pos, description);
}

Failure JsonScanner::failure_before(std::string_view description) const {
    // The test for 0 keeps the unsigned subtraction from wrapping round to a huge offset.
    return failure_at(m_pos == 0 ? 0 : m_pos - 1, description);
}

std::string JsonScanner::describe_unexpected(std::string_view expected) const {
    // Strings and numbers are read on a copy, so m_pos stays at the start of the value and the
    // caller's failure points there.
    JsonScanner probe(*this);
    std::string found;
    switch (peek()) {
    case '"': {
        std::string text;
        // A string that is itself malformed cannot be quoted in full, so the message names just
        // its type.
        if (!probe.read_string(text)) {
            return "invalid type: string, expected " + std::string(expected);
        }
        found = "string \"" + text + "\"";
        break;
    }
    case '{':
        found = "map";
        break;
    case '[':
        found = "sequence";
        break;
    case 't':
    case 'f':
        found = std::string("boolean `") + (peek() == 't' ? "true" : "false") + "`";
        break;
    case 'n':
        found = "null";
        break;
    default:
        if (peek() == '-' || is_digit(peek())) {
            auto number = probe.read_number();
            if (!number) {
                return "invalid number";
            }
            found = std::string(number->integer ? "integer `" : "floating point `") +
                    std::string(number->token) + "`";
        } else {
            return "expected value";
        }
    }
    return "invalid type: " + found + ", expected " + std::string(expected);
}

Result<std::string_view> JsonScanner::read_key() {
    skip_whitespace();
    if (at_end()) {
        return failure("EOF while parsing an object");
    }
    if (peek() != '"') {
        return failure("key must be a string");
    }
    // read_string appends, so the previous key has to go first.
    m_key.clear();
    if (auto read = read_string(m_key); !read) {
        return fail(read.error());
    }
    return std::string_view(m_key);
}

Result<void> JsonScanner::expect_colon() {
    skip_whitespace();
    if (at_end()) {
        return failure("EOF while parsing an object");
    }
    if (peek() != ':') {
        return failure("expected `:`");
    }
    advance();
    return {};
}

// Consumes the comma or the closing bracket it finds. After a comma the next character is checked
// at once, so "[1,]" fails at the bracket. If the text ends after the comma the result is still
// true, and the reader of the next element reports the end.
Result<bool> JsonScanner::list_continues(char close, std::string_view eof_description) {
    skip_whitespace();
    if (at_end()) {
        return failure(eof_description);
    }
    if (peek() == ',') {
        advance();
        skip_whitespace();
        if (peek() == close) {
            return failure("trailing comma");
        }
        return true;
    }
    if (peek() == close) {
        advance();
        return false;
    }
    return failure(close == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
}

// `out` keeps its old value when no string starts here, but holds the part decoded so far when the
// string breaks off midway.
Result<void> JsonScanner::read_string_value(std::string& out) {
    skip_whitespace();
    // peek gives '\0' at the end of the text, so this one test also catches the end; at_end then
    // picks the message.
    if (peek() != '"') {
        return failure(at_end() ? "EOF while parsing a value" : describe_unexpected("a string"));
    }
    out.clear();
    return read_string(out);
}

Result<void> JsonScanner::read_optional_string_value(std::optional<std::string>& out) {
    skip_whitespace();
    // The first letter decides for null. `out` is already reset when read_literal checks the rest
    // of the word.
    if (peek() == 'n') {
        out.reset();
        return read_literal("null");
    }
    if (peek() != '"') {
        return failure(at_end() ? "EOF while parsing a value"
                                : describe_unexpected("a string or null"));
    }
    out.emplace();
    return read_string(*out);
}

Result<void> JsonScanner::read_bool_value(bool& out) {
    skip_whitespace();
    if (peek() == 't') {
        // Set before the word is checked in full, so `out` counts only when the result is a
        // success.
        out = true;
        return read_literal("true");
    }
    if (peek() == 'f') {
        out = false;
        return read_literal("false");
    }
    return failure(at_end() ? "EOF while parsing a value" : describe_unexpected("a boolean"));
}

Result<void> JsonScanner::read_null_value() {
    skip_whitespace();
    if (peek() == 'n') {
        return read_literal("null");
    }
    return failure(at_end() ? "EOF while parsing a value" : describe_unexpected("unit"));
}

// Reads by the JSON number grammar first and converts afterwards. 1.0 and 1e3 are refused as
// floating point although their values are whole, and 4294967296 is refused because from_chars
// reports it out of range.
Result<void> JsonScanner::read_u32_value(std::uint32_t& out) {
    skip_whitespace();
    if (peek() != '-' && !is_digit(peek())) {
        return failure(at_end() ? "EOF while parsing a value" : describe_unexpected("u32"));
    }
    // read_number moves past the token, so its start is kept for failures that concern the whole
    // number.
    const std::size_t start = m_pos;
    auto number = read_number();
    if (!number) {
        return fail(number.error());
    }
    if (!number->integer) {
        return failure_at(start, "invalid type: floating point `" + std::string(number->token) +
                                     "`, expected u32");
    }
    const char* first = number->token.data();
    const char* last = first + number->token.size();
    const auto [end, error] = std::from_chars(first, last, out);
    // The sign is tested separately, so even -0 is refused. `end` must reach the end of the token,
    // or digits would be left unread.
    if (number->token.front() == '-' || error != std::errc() || end != last) {
        return failure_at(start,
                          "invalid value: integer `" + std::string(number->token) + "`, expected u32");
    }
    return {};
}

Result<void> JsonScanner::skip_value() { return skip_value(0); }

// `depth` is the number of containers already open around this value within the skipped one. Each
// nested value recurses with one more.
Result<void> JsonScanner::skip_value(int depth) {
    skip_whitespace();
    if (at_end()) {
        return failure("EOF while parsing a value");
    }
    const char c = peek();
    if (c == '"') {
        // The string is decoded, not just jumped over, so that its escapes and UTF-8 are checked
        // too. This overwrites the text behind the last view from read_key.
        m_key.clear();
        return read_string(m_key);
    }
    if (c == 't') {
        return read_literal("true");
    }
    if (c == 'f') {
        return read_literal("false");
    }
    if (c == 'n') {
        return read_literal("null");
    }
    if (c == '-' || is_digit(c)) {
        auto number = read_number();
        return number ? Result<void>() : Result<void>(fail(number.error()));
    }
    if (c != '[' && c != '{') {
        return failure("expected value");
    }
    if (depth + 1 >= max_depth) {
        return failure("recursion limit exceeded");
    }
    const bool is_object = c == '{';
    const char close = is_object ? '}' : ']';
    advance();
    skip_whitespace();
    // An empty container has to be settled here: the loop below expects an element first and would
    // refuse the bracket.
    if (peek() == close) {
        advance();
        return {};
    }
    for (;;) {
        if (is_object) {
            if (auto key = read_key(); !key) {
                return fail(key.error());
            }
            if (auto colon = expect_colon(); !colon) {
                return colon;
            }
        }
        if (auto inner = skip_value(depth + 1); !inner) {
            return inner;
        }
        auto more =
            list_continues(close, is_object ? "EOF while parsing an object" : "EOF while parsing a list");
        if (!more) {
            return fail(more.error());
        }
        if (!*more) {
            return {};
        }
    }
}

// Matches letter by letter and stops at the first that differs, so "trux" fails at the x. What
// follows the word is not looked at: in "nullx" the x is left for the next read.
Result<void> JsonScanner::read_literal(std::string_view literal) {
    for (const char expected : literal) {
        if (at_end()) {
            return failure("EOF while parsing a value");
        }
        if (peek() != expected) {
            return failure("expected ident");
        }
        advance();
    }
    return {};
}

// Follows the JSON grammar: optional minus, whole part, optional fraction, optional exponent. peek
// gives '\0' at the end, which ends the digit loops without a bounds check. The token is a view
// into the scanned text and lives only as long as that text.
Result<JsonScanner::Number> JsonScanner::read_number() {
    const std::size_t start = m_pos;
    Number number;
    if (peek() == '-') {
        advance();
    }
    if (peek() == '0') {
        advance();
        // A leading zero must stand alone, so 012 fails at the 1 while 0 and 0.5 pass.
        if (is_digit(peek())) {
            return failure("invalid number");
        }
    } else if (is_digit(peek())) {
        while (is_digit(peek())) {
            advance();
        }
    } else {
        return failure("invalid number");
    }
    if (peek() == '.') {
        number.integer = false;
        advance();
        if (!is_digit(peek())) {
            return failure("invalid number");
        }
        while (is_digit(peek())) {
            advance();
        }
    }
    if (peek() == 'e' || peek() == 'E') {
        number.integer = false;
        advance();
        if (peek() == '+' || peek() == '-') {
            advance();
        }
        if (!is_digit(peek())) {
            return failure("invalid number");
        }
        while (is_digit(peek())) {
            advance();
        }
    }
    number.token = m_text.substr(start, m_pos - start);
    return number;
}

// Must start on the opening quotation mark and ends just past the closing one. It appends to
// `out`, so callers empty it first. Plain bytes are copied in whole runs, and the loop stops only
// for bytes marked in string_stops.
Result<void> JsonScanner::read_string(std::string& out) {
    advance(); // the opening quotation mark
    for (;;) {
        const std::size_t run_start = m_pos;
        while (m_pos < m_text.size() && !string_stops[static_cast<unsigned char>(m_text[m_pos])]) {
            ++m_pos;
        }
        out.append(m_text.data() + run_start, m_pos - run_start);
        if (at_end()) {
            return failure("EOF while parsing a string");
        }
        const auto c = static_cast<unsigned char>(m_text[m_pos]);
        if (c == '"') {
            advance();
            return {};
        }
        if (c == '\\') {
            if (auto escaped = append_escape(out); !escaped) {
                return escaped;
            }
        } else if (c < 0x20) {
            return failure("control character (\\u0000-\\u001F) found while parsing a string");
        } else if (auto sequence = append_utf8_sequence(out, m_pos); !sequence) {
            return sequence;
        }
    }
}

// Checks one multi-byte sequence and copies its bytes unchanged. m_pos moves only on success, so
// failures point at the lead byte.
Result<void> JsonScanner::append_utf8_sequence(std::string& out, std::size_t start) {
    const auto lead = static_cast<unsigned char>(m_text[start]);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    std::uint32_t minimum = 0;
    // C0 and C1 could only begin overlong forms and F5 upwards would exceed U+10FFFF, so none of
    // them is accepted as a lead byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1FU;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0FU;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07U;
        minimum = 0x10000;
    } else {
        return failure("invalid UTF-8 in a string");
    }
    if (start + length > m_text.size()) {
        return failure("invalid UTF-8 in a string");
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(m_text[start + i]);
        if ((next & 0xC0U) != 0x80U) {
            return failure("invalid UTF-8 in a string");
        }
        cp = (cp << 6U) | (next & 0x3FU);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, below the minimum of
    // 0x800; ED A0 80 gives the surrogate U+D800; F4 90 80 80 gives 0x110000.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return failure("invalid UTF-8 in a string");
    }
    out.append(m_text.data() + start, length);
    m_pos = start + length;
    return {};
}

Result<void> JsonScanner::append_escape(std::string& out) {
    advance(); // the backslash
    if (at_end()) {
        return failure("EOF while parsing a string");
    }
    const char c = peek();
    // The letter is consumed before it is judged, which is why an unknown one is reported with
    // failure_before.
    advance();
    switch (c) {
    case '"':
    case '\\':
    case '/':
        out += c;
        return {};
    case 'b':
        out += '\b';
        return {};
    case 'f':
        out += '\f';
        return {};
    case 'n':
        out += '\n';
        return {};
    case 'r':
        out += '\r';
        return {};
    case 't':
        out += '\t';
        return {};
    case 'u':
        break;
    default:
        return failure_before("invalid escape");
    }
    // Reads exactly four hex digits, shifting each in from the right: 00e9 gives 0xE9. A wrong
    // character is not consumed, so the failure points at it.
    auto read_hex4 = [this]() -> Result<std::uint32_t> {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) {
                return failure("EOF while parsing a string");
            }
            const int digit = hex_value(peek());
            if (digit < 0) {
                return failure("invalid escape");
            }
            value = (value << 4U) | static_cast<std::uint32_t>(digit);
            advance();
        }
        return value;
    };
    auto first = read_hex4();
    if (!first) {
        return fail(first.error());
    }
    std::uint32_t cp = *first;
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
        return failure_before("lone trailing surrogate in hex escape");
    }
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (peek() != '\\' || m_pos + 1 >= m_text.size() || m_text[m_pos + 1] != 'u') {
            return failure("lone leading surrogate in hex escape");
        }
        m_pos += 2;
        auto second = read_hex4();
        if (!second) {
            return fail(second.error());
        }
        if (*second < 0xDC00 || *second > 0xDFFF) {
            return failure_before("lone leading surrogate in hex escape");
        }
        cp = 0x10000 + ((cp - 0xD800) << 10U) + (*second - 0xDC00);
    }
    append_code_point(out, cp);
    return {};
}

} // namespace halvorin
