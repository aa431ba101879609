#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace halvorin::account::testing {

// The tests keep the service's data in a SQLite file in each test's folder, unless the
// environment variable HALVORIN_TEST_POSTGRESQL names the state file of a running test cluster
// (see tests/postgresql-cluster): then in a schema of its own per folder in that cluster.
bool testing_postgresql();

// The cluster's database, or nothing when the tests run on SQLite or no server is there.
std::optional<std::string> cluster_url();

// The URL of the schema that belongs to folder, made if missing: services started over the
// same folder share it, as they would share its SQLite file.
std::string database_url_for(const std::filesystem::path& folder);

} // namespace halvorin::account::testing
