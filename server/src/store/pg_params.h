#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvorin::account {

// The element types that statements take in arrays.
enum class PgType { BigInt, Text, Bytea, Boolean };

// A one-dimensional array in PostgreSQL's binary form: a whole batch of rows travels as a few
// arrays that the statement spreads out again with unnest(), so a push of a thousand PCs costs
// one statement, not a thousand.
class PgArray {
  public:
    explicit PgArray(PgType type) : m_type(type) {}

    PgArray& integer(std::int64_t value);
    PgArray& text(std::string_view value);
    PgArray& bytes(std::span<const unsigned char> value);
    PgArray& boolean(bool value);
    PgArray& null();

    std::string encoded() const;

  private:
    void element(std::string_view bytes);

    PgType m_type;
    std::int32_t m_count = 0;
    bool m_has_null = false;
    std::string m_elements;
};

// The parameters of one statement, all in binary form. The SQL casts each one ($1::bigint) so
// that the server knows its type without a round trip to describe the statement.
class PgParams {
  public:
    PgParams& integer(std::int64_t value);
    PgParams& text(std::string_view value);
    PgParams& bytes(std::span<const unsigned char> value);
    PgParams& boolean(bool value);
    PgParams& null();
    PgParams& array(const PgArray& value);

    int count() const { return static_cast<int>(m_values.size()); }
    // Pointers into this object: valid while it lives unchanged.
    std::vector<const char*> values() const;
    std::vector<int> lengths() const;
    std::vector<int> formats() const { return std::vector<int>(m_values.size(), 1); }

  private:
    std::vector<std::string> m_values;
    std::vector<bool> m_nulls;
};

} // namespace halvorin::account
