#pragma once

#include <filesystem>
#include <string>

namespace halvorin::account::testing {

// Reads a service's database behind its back, to see what a request did or did not change.
long long count_rows(const std::filesystem::path& database, const std::string& table);

// Every byte of the database and its WAL file, as they lie on disk.
std::string raw_database_bytes(const std::filesystem::path& database);

} // namespace halvorin::account::testing
