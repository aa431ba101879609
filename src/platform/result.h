/*
 * Carries either a value or a failure text out of a function. The function returns its value or
 * fail(text), the implicit constructors wrap either one, and the caller tests ok() before it reads
 * value() or error().
 */
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace halvorin {

// A failure text travelling as a value, so that no exception crosses a layer.
struct Failure {
    std::string text;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    // Chosen by index, because with T = std::string both alternatives have the same type.
    Result(Failure failure) : m_state(std::in_place_index<1>, std::move(failure.text)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    // Throws std::bad_variant_access on a success, as value() does on a failure; the void form
    // returns an empty string instead.
    const std::string& error() const { return std::get<1>(m_state); }

private:
    std::variant<T, std::string> m_state;
};

// The success of an operation that yields nothing.
struct Done {};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Done) {}
    Result(Failure failure) : m_error(std::move(failure.text)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return m_error; }

private:
    std::string m_error;
    // Kept apart from the text, so a failure with an empty text still counts as one.
    bool m_failed = false;
};

} // namespace halvorin
