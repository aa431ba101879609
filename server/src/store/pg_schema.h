#pragma once

#include "core/result.h"
#include "store/pg_connection.h"

namespace halvorin::account {

// Creates the tables, or upgrades them, under a lock, so that instances that start together
// on an empty database do not both create them.
Result<void> prepare_pg_database(PgConnection& connection);

} // namespace halvorin::account
