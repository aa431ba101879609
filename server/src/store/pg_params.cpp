/*
 * Turns C++ values into PostgreSQL's binary parameter format. PgArray collects length-prefixed
 * elements and counts them, and encoded() puts the header, which needs that count, in front at the
 * end. PgParams keeps one byte string and one null flag for each parameter, in call order, so the
 * first call fills $1. values(), lengths() and formats() then describe the same parameters at the
 * same indexes.
 */
#include "store/pg_params.h"

namespace halvorin::account {

namespace {

// The element types' object ids, fixed in every PostgreSQL since long ago.
std::uint32_t type_oid(PgType type) {
    switch (type) {
    case PgType::BigInt:
        return 20;
    case PgType::Text:
        return 25;
    case PgType::Bytea:
        return 17;
    case PgType::Boolean:
        return 16;
    }
    return 0;
}

// The wire is big-endian.
void append_be(std::string& out, std::uint64_t value, int bytes) {
    // Highest byte first: 258 in 4 bytes uses the shifts 24, 16, 8 and 0 and gives 00 00 01 02.
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xff));
    }
}

std::string int64_bytes(std::int64_t value) {
    std::string bytes;
    append_be(bytes, static_cast<std::uint64_t>(value), 8);
    return bytes;
}

std::string_view as_chars(std::span<const unsigned char> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

void PgArray::element(std::string_view bytes) {
    // The length goes first, so the text "abc" is stored as 00 00 00 03 61 62 63.
    append_be(m_elements, static_cast<std::uint32_t>(bytes.size()), 4);
    m_elements.append(bytes);
    ++m_count;
}

PgArray& PgArray::integer(std::int64_t value) {
    element(int64_bytes(value));
    return *this;
}

PgArray& PgArray::text(std::string_view value) {
    element(value);
    return *this;
}

PgArray& PgArray::bytes(std::span<const unsigned char> value) {
    element(as_chars(value));
    return *this;
}

PgArray& PgArray::boolean(bool value) {
    // The explicit length of 1 keeps the zero byte; measured as a C string, "\0" would be empty.
    element(value ? std::string_view("\1", 1) : std::string_view("\0", 1));
    return *this;
}

PgArray& PgArray::null() {
    // A length of -1 marks a null and no bytes follow it, whereas an empty text has length 0.
    append_be(m_elements, 0xffffffffu, 4);
    m_has_null = true;
    ++m_count;
    return *this;
}

std::string PgArray::encoded() const {
    std::string out;
    // The header takes up to five fields of 4 bytes: dimensions, null flag, element type, count
    // and lower bound.
    out.reserve(20 + m_elements.size());
    // An empty array has no dimensions at all.
    append_be(out, m_count == 0 ? 0 : 1, 4);
    append_be(out, m_has_null ? 1 : 0, 4);
    append_be(out, type_oid(m_type), 4);
    if (m_count > 0) {
        append_be(out, static_cast<std::uint32_t>(m_count), 4);
        append_be(out, 1, 4);
    }
    out += m_elements;
    return out;
}

PgParams& PgParams::integer(std::int64_t value) {
    m_values.push_back(int64_bytes(value));
    m_nulls.push_back(false);
    return *this;
}

PgParams& PgParams::text(std::string_view value) {
    m_values.emplace_back(value);
    m_nulls.push_back(false);
    return *this;
}

PgParams& PgParams::bytes(std::span<const unsigned char> value) {
    m_values.emplace_back(as_chars(value));
    m_nulls.push_back(false);
    return *this;
}

PgParams& PgParams::boolean(bool value) {
    m_values.emplace_back(1, value ? '\1' : '\0');
    m_nulls.push_back(false);
    return *this;
}

PgParams& PgParams::null() {
    // The empty placeholder keeps both vectors the same length, so later parameters keep their
    // numbers.
    m_values.emplace_back();
    m_nulls.push_back(true);
    return *this;
}

PgParams& PgParams::array(const PgArray& value) {
    m_values.push_back(value.encoded());
    m_nulls.push_back(false);
    return *this;
}

std::vector<const char*> PgParams::values() const {
    std::vector<const char*> pointers;
    pointers.reserve(m_values.size());
    for (std::size_t index = 0; index < m_values.size(); ++index) {
        // Only a null pointer means SQL null; an empty text has a valid pointer and length 0.
        pointers.push_back(m_nulls[index] ? nullptr : m_values[index].data());
    }
    return pointers;
}

std::vector<int> PgParams::lengths() const {
    std::vector<int> lengths;
    lengths.reserve(m_values.size());
    for (const std::string& value : m_values) {
        lengths.push_back(static_cast<int>(value.size()));
    }
    return lengths;
}

} // namespace halvorin::account
