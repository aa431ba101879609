#pragma once

#include "config/options.h"

#include <chrono>
#include <memory>

namespace halvorin::account {

// Whether the database answers a query in time, asked by load balancers through /readyz.
class Readiness {
  public:
    virtual ~Readiness() = default;
    virtual bool ready(std::chrono::milliseconds within) = 0;
};

// On the database the options name, over a connection of its own each time, so that neither a
// busy pool nor a connection stuck on a lost server answers for the database.
std::unique_ptr<Readiness> make_readiness(const Options& options);

} // namespace halvorin::account
