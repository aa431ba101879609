#pragma once

#include "support/child_process.h"
#include "support/running_service.h"

#include <string>
#include <vector>

namespace halvorin::account::testing {

// The real program as a child process on a free loopback port, for several instances on one
// database; it is killed when the object goes.
class ServiceProcess {
  public:
    // arguments: the program's flags beside --port and --access-log.
    explicit ServiceProcess(const std::vector<std::string>& arguments);

    Api api() const;
    int port() const { return m_port; }
    int pid() const { return m_child.pid(); }

  private:
    ChildProcess m_child;
    int m_port = 0;
};

} // namespace halvorin::account::testing
