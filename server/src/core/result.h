#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace halvorin::account {

// What went wrong, in terms the transport can map to a status without knowing the cause.
enum class ProblemKind {
    BadRequest,
    Unauthorized,
    // Signed in, but a password or code that confirms the request is wrong: the page must not
    // take this as the end of its sign-in, as it takes Unauthorized.
    Forbidden,
    Conflict,
    TooManyAttempts,
    TooLarge,
    UnsupportedMediaType,
    // Busy, or the database did not answer in time: worth trying again after retry_after.
    Unavailable,
    Internal,
};

struct Problem {
    ProblemKind kind;
    // Shown to the operator verbatim, except for Internal, whose detail goes to the log only.
    std::string text;
    std::optional<std::chrono::seconds> retry_after = std::nullopt;
};

inline Problem problem(ProblemKind kind, std::string text) {
    return Problem{kind, std::move(text)};
}

inline Problem bad_request(std::string_view text) {
    return problem(ProblemKind::BadRequest, std::string(text));
}

// Index 0 holds the value and index 1 the Problem; ok() relies on that order. Reading the side
// that is not held throws std::bad_variant_access.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Problem problem) : m_state(std::in_place_index<1>, std::move(problem)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_state); }
    const T& value() const& { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Problem& problem() const& { return std::get<1>(m_state); }
    Problem&& problem() && { return std::get<1>(std::move(m_state)); }

  private:
    std::variant<T, Problem> m_state;
};

struct Done {};

// There is no value to keep, so success is an absent Problem and a default-constructed Result
// counts as ok.
template <>
class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Done) {}
    Result(Problem problem) : m_problem(std::move(problem)) {}

    bool ok() const { return !m_problem.has_value(); }
    explicit operator bool() const { return ok(); }
    // Call only when ok() is false: dereferencing an empty optional is not checked, unlike
    // std::get above.
    const Problem& problem() const& { return *m_problem; }
    Problem&& problem() && { return std::move(*m_problem); }

  private:
    std::optional<Problem> m_problem;
};

} // namespace halvorin::account
