#pragma once

#include "core/result.h"
#include "domain/accounts.h"
#include "domain/connection.h"

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace halvorin::account {

// The body as a JSON object; anything else is a BadRequest with a text for the operator.
Result<nlohmann::json> parse_object(std::string_view body);

// {"username": text, "password": text}; other members are ignored.
Result<Credentials> decode_credentials(const nlohmann::json& body);

// {"connections": [{"id", "name", "rustdesk_id", "password", "auto_connect"}, ...]}.
// Only shapes and types are checked here; the list's own rules are the domain's.
Result<std::vector<Connection>> decode_push(const nlohmann::json& body, std::size_t max_length);

} // namespace halvorin::account
