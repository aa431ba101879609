#pragma once

#include "support/scoped_variable.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace halvorin::testing {

// A program started for a test, killed and reaped when the object goes.
class Child {
  public:
    // `report_fd` becomes the program's descriptor 3.
    static std::optional<Child> start(const std::vector<std::string>& arguments,
                                      int report_fd = -1);
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    ~Child();

    pid_t pid() const { return m_pid; }
    // Waits for the program's end: its exit status, or nothing when a signal ended it.
    std::optional<int> wait();
    void stop();

  private:
    explicit Child(pid_t pid) : m_pid(pid) {}
    pid_t m_pid = -1;
};

// A private X display (Xvfb, no window manager) and a private session bus (dbus-daemon), set
// into this process's environment, which the programs it starts inherit, for one scope.
// Without either program, `ready()` is false and `missing()` says what is missing.
class PrivateDesktop {
  public:
    PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    bool ready() const { return m_missing.empty(); }
    const std::string& missing() const { return m_missing; }

  private:
    std::optional<Child> m_display;
    std::optional<Child> m_bus;
    std::string m_missing;
    std::vector<std::unique_ptr<ScopedVariable>> m_variables;
};

bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace halvorin::testing
