/*
 * Changes an environment variable when the object is made and puts back its former value, or its
 * absence, at the end of the scope.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace halvorin::testing {

// Sets (or, with nullptr, removes) an environment variable for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            // Copied, because a later setenv may change the text that getenv points to.
            m_old = old;
        }
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    // Just the pointer is kept, so the name must outlive the object.
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace halvorin::testing
