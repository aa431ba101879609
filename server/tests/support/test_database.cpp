#include "support/test_database.h"

#include <cstdlib>
#include <fstream>
#include <libpq-fe.h>
#include <mutex>
#include <stdexcept>

namespace halvorin::account::testing {

namespace {

// Temporary folders differ in the case of their letters, and unquoted names do not.
std::string schema_for(const std::filesystem::path& folder) {
    static const char digits[] = "0123456789abcdef";
    std::string name = "t_";
    for (const unsigned char c : folder.filename().string()) {
        name += digits[c >> 4];
        name += digits[c & 0xf];
    }
    return name;
}

void run(const std::string& url, const std::string& sql) {
    PGconn* connection = PQconnectdb(url.c_str());
    PGresult* result = PQexec(connection, sql.c_str());
    const bool done = PQresultStatus(result) == PGRES_COMMAND_OK;
    const std::string message = PQerrorMessage(connection);
    PQclear(result);
    PQfinish(connection);
    if (!done) {
        throw std::runtime_error("test database: " + message);
    }
}

} // namespace

bool testing_postgresql() {
    return std::getenv("HALVORIN_TEST_POSTGRESQL") != nullptr;
}

std::optional<std::string> cluster_url() {
    const char* state = std::getenv("HALVORIN_TEST_POSTGRESQL");
    if (state == nullptr) {
        return std::nullopt;
    }
    std::ifstream file(state);
    std::string url;
    std::getline(file, url);
    if (url.empty()) {
        return std::nullopt;
    }
    return url;
}

std::string database_url_for(const std::filesystem::path& folder) {
    const auto url = cluster_url();
    if (!url) {
        throw std::runtime_error("no PostgreSQL test cluster runs");
    }
    const std::string schema = schema_for(folder);
    // Services that start together over one folder would race to make it, and IF NOT EXISTS
    // does not settle such a race.
    static std::mutex making;
    {
        const std::lock_guard lock(making);
        run(*url, "SET client_min_messages = warning; CREATE SCHEMA IF NOT EXISTS " + schema);
    }
    return *url + "&options=-csearch_path%3D" + schema;
}

} // namespace halvorin::account::testing
