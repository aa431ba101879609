#pragma once

#include "connection/pc_connection.h"

#include <span>
#include <string>
#include <string_view>

namespace halvorin {

// Compact for the command bridge; indented (two blanks a level, line feeds) for files.
enum class JsonLayout { Compact, Indented };

// Appends `text` as a JSON string: quotation mark, backslash and control characters escaped,
// everything else (non-ASCII included) written unchanged.
void append_json_string(std::string& out, std::string_view text);

void append_connection(std::string& out, const PcConnection& connection, JsonLayout layout);
std::string encode_connection(const PcConnection& connection, JsonLayout layout);
std::string encode_connections(std::span<const PcConnection> connections, JsonLayout layout);

} // namespace halvorin
