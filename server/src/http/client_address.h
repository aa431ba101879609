#pragma once

#include "http/api_message.h"
#include "http/http_settings.h"

#include <string>

namespace halvorin::account {

// The peer's address; from a peer in the trusted proxies' networks, the address that the
// proxy header names instead. A list such as X-Forwarded-For is read from the right, past the
// trusted proxies' own hops, so a client cannot name itself by writing the header first.
std::string client_address(const ApiRequest& request, const HttpSettings& settings);

} // namespace halvorin::account
