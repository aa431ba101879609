#pragma once

#include "platform/result.h"

#include <mutex>
#include <type_traits>
#include <utility>

namespace halvorin {

inline constexpr const char* poisoned_lock_text = "poisoned lock: another task failed inside";

namespace detail {
// Work that already yields a Result passes it on; any other value is wrapped in one.
template <typename Value>
struct LockedResult {
    using type = Result<Value>;
};
template <typename Value>
struct LockedResult<Result<Value>> {
    using type = Result<Value>;
};
} // namespace detail

// A value reachable only under its mutex. Work that ends with an exception while holding the
// lock poisons it for good: every later locker fails at once and the value stays untouched,
// since it may have been left half-changed.
template <typename T>
class Guarded {
public:
    template <typename... Args>
    explicit Guarded(Args&&... args) : m_value(std::forward<Args>(args)...) {}

    // Runs `work(value)` under the lock. The exception that poisons the lock is passed on
    // to the caller.
    template <typename Work>
    auto with(Work&& work) -> typename detail::LockedResult<std::invoke_result_t<Work, T&>>::type {
        using Value = std::invoke_result_t<Work, T&>;
        const std::lock_guard lock(m_mutex);
        if (m_poisoned) {
            return fail(poisoned_lock_text);
        }
        try {
            if constexpr (std::is_void_v<Value>) {
                std::forward<Work>(work)(m_value);
                return {};
            } else {
                return std::forward<Work>(work)(m_value);
            }
        } catch (...) {
            m_poisoned = true;
            throw;
        }
    }

    bool poisoned() {
        const std::lock_guard lock(m_mutex);
        return m_poisoned;
    }

private:
    std::mutex m_mutex;
    bool m_poisoned = false;
    T m_value;
};

} // namespace halvorin
