#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvorin {

// Standard Base64 with padding and without line breaks.
std::string base64_encode(std::string_view bytes);
// Only the exact form that base64_encode writes is accepted; anything else is nullopt.
std::optional<std::string> base64_decode(std::string_view text);

} // namespace halvorin
