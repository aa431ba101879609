#pragma once

#include "connection/pc_connection.h"
#include "platform/result.h"

#include <string_view>
#include <vector>

namespace halvorin {

// Strictly decodes a JSON array of records. Every failure text ends with
// " at line L column C" (counted from 1, columns in characters) where decoding stopped;
// on failure no record is returned at all.
Result<std::vector<PcConnection>> decode_connections(std::string_view text);

} // namespace halvorin
