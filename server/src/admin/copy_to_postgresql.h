#pragma once

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace halvorin::account {

// Copies every account, with all it holds, from a SQLite database into a PostgreSQL one
// without accounts, in one transaction there; the sealed values travel as they are, so the
// instances on PostgreSQL need the same key file. Answers the number of accounts copied.
Result<std::int64_t> copy_sqlite_to_postgresql(const std::filesystem::path& database,
                                               const std::string& url);

} // namespace halvorin::account
