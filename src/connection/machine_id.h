#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halvorin {

// The file beside connections.json that holds this copy's machine id: a random UUID made
// once, which tells the account service that two sign-ins come from the same machine. Nothing
// of the operator's or of the machine's goes into it.
inline constexpr std::string_view machine_id_file_name = "machine-id";

// The id a machine-id file holds: one lower-case UUID, optionally followed by a line end.
std::optional<std::string> machine_id_from_text(std::string_view text);

// What a machine-id file holds for `id`.
std::string machine_id_file_text(std::string_view id);

} // namespace halvorin
