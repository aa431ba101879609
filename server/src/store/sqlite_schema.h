#pragma once

#include "core/result.h"
#include "store/sqlite_connection.h"

namespace halvorin::account {

// Settings every connection needs: durable commits and enforced foreign keys.
Result<void> prepare_connection(SqliteConnection& connection);

// The same, plus WAL mode and the tables; run once, on the first connection.
Result<void> prepare_database(SqliteConnection& connection);

} // namespace halvorin::account
