#pragma once

#include "config/options.h"

#include <string>

namespace halvorin::account::testing {

// Reads a service's database behind its back, to see what a request did or did not change;
// -1 when there is no such table.
long long count_rows(const Options& service, const std::string& table);

// Every byte of the SQLite database and its WAL file as they lie on disk, or every row of every
// table of the PostgreSQL schema as text.
std::string raw_database_bytes(const Options& service);

// Changes the database behind the service's back, for what it must cope with at its start.
void run_sql(const Options& service, const std::string& sql);

} // namespace halvorin::account::testing
