#pragma once

#include "platform/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvorin {

// A strict JSON tokenizer over one text, for decoders that build their values directly.
// Failures carry the reader's description and " at line L column C" of where it stopped.
class JsonScanner {
public:
    explicit JsonScanner(std::string_view text) : m_text(text) {}

    void skip_whitespace() {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
                return;
            }
            ++m_pos;
        }
    }
    bool at_end() const { return m_pos >= m_text.size(); }
    char peek() const { return at_end() ? '\0' : m_text[m_pos]; }
    void advance() { ++m_pos; }

    // The failure at the next unread character, or at the last one read.
    Failure failure(std::string_view description) const;
    Failure failure_before(std::string_view description) const;

    // "invalid type: <what is here>, expected <expected>", or a syntax description when no
    // value starts here.
    std::string describe_unexpected(std::string_view expected) const;

    // An object member's name (white space first); valid until the next read.
    Result<std::string_view> read_key();
    Result<void> expect_colon();
    // After an element: true when a comma announces another one, false at `close`.
    Result<bool> list_continues(char close, std::string_view eof_description);

    Result<void> read_string_value(std::string& out);
    Result<void> read_optional_string_value(std::optional<std::string>& out);
    Result<void> read_bool_value(bool& out);
    Result<void> read_u32_value(std::uint32_t& out);
    Result<void> read_null_value();
    // Any well-formed value, checked and dropped.
    Result<void> skip_value();

private:
    struct Number {
        std::string_view token;
        bool integer = true;
    };

    Result<void> read_string(std::string& out);
    Result<void> append_escape(std::string& out);
    Result<void> append_utf8_sequence(std::string& out, std::size_t start);
    Result<Number> read_number();
    Result<void> read_literal(std::string_view literal);
    Result<void> skip_value(int depth);
    Failure failure_at(std::size_t offset, std::string_view description) const;

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::string m_key;
};

} // namespace halvorin
