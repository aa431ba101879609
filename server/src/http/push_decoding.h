#pragma once

#include "core/result.h"
#include "domain/connection.h"

#include <string_view>
#include <vector>

namespace halvorin::account {

// A push body, {"connections": [{"id", "name", "rustdesk_id", "password", "auto_connect",
// "tags"?}, ...]}, read in one pass straight into the list: pushes are large and frequent, and a
// document tree of them costs more than the rest of the push. It answers as a tree's reading would:
// a body that is not JSON before anything else, then the shape of the body, the length of the list,
// and the first element that is wrong; a member given twice counts with its last value.
Result<std::vector<Connection>> decode_push_body(std::string_view body, std::size_t max_length);

} // namespace halvorin::account
