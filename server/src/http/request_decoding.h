#pragma once

#include "core/result.h"
#include "domain/accounts.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace halvorin::account {

// The body as a JSON object; anything else is a BadRequest with a text for the operator.
Result<nlohmann::json> parse_object(std::string_view body);

// {"username": text, "password": text} and perhaps "machine", a UUID text (folded to lower
// case; null counts as absent); other members are ignored.
Result<Credentials> decode_credentials(const nlohmann::json& body);

// The text member `key` of the body, which must be there.
Result<std::string> decode_text(const nlohmann::json& body, const char* key);

// 8-4-4-4-12 hexadecimal digits, of any version; nothing for anything else.
std::optional<std::string> parse_machine_id(std::string_view text);

} // namespace halvorin::account
