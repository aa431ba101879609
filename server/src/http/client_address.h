#pragma once

#include "http/api_message.h"

#include <optional>
#include <string>

namespace halvorin::account {

// The peer's address; behind a reverse proxy on this machine, the address that the proxy
// names in proxy_header (for example X-Real-IP), which is trusted from loopback peers only.
std::string client_address(const ApiRequest& request,
                           const std::optional<std::string>& proxy_header);

} // namespace halvorin::account
