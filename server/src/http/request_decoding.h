#pragma once

#include "core/result.h"
#include "domain/accounts.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace halvorin::account {

// The body as a JSON object; anything else is a BadRequest with a text for the operator.
Result<nlohmann::json> parse_object(std::string_view body);

// {"username": text, "password": text}; other members are ignored.
Result<Credentials> decode_credentials(const nlohmann::json& body);

} // namespace halvorin::account
