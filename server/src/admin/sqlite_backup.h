#pragma once

#include "core/result.h"

#include <filesystem>

namespace halvorin::account {

// A copy of the whole database as it stood at one moment, made with SQLite's online backup
// API while the service goes on reading and writing it. The copy is made with mode 0600.
Result<void> back_up_sqlite(const std::filesystem::path& database,
                            const std::filesystem::path& copy);

// Puts a copy made so back in place of the database. Refused while a service runs on it, and
// for a file that is not a database of this service.
Result<void> restore_sqlite(const std::filesystem::path& database,
                            const std::filesystem::path& copy);

} // namespace halvorin::account
