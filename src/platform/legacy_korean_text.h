#pragma once

#include "platform/result.h"

#include <string>
#include <string_view>

namespace halvorin {

// The legacy Korean Windows encoding (code page 949, a superset of EUC-KR) that spreadsheets
// still write, as UTF-8. Fails on a byte sequence that is not CP949.
Result<std::string> utf8_from_cp949(std::string_view bytes);

} // namespace halvorin
