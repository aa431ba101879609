#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace halvorin::testing {

// What the code under test writes on standard error during one scope.
class CapturedErrors {
  public:
    CapturedErrors() : m_old(std::cerr.rdbuf(m_text.rdbuf())) {}
    CapturedErrors(const CapturedErrors&) = delete;
    CapturedErrors& operator=(const CapturedErrors&) = delete;
    ~CapturedErrors() { std::cerr.rdbuf(m_old); }

    std::string text() const { return m_text.str(); }
    // Hands over what was written so far and starts afresh.
    std::string take() {
        std::string text = m_text.str();
        m_text.str({});
        return text;
    }

  private:
    std::ostringstream m_text;
    std::streambuf* m_old;
};

} // namespace halvorin::testing
