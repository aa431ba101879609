#include "support/test_database.h"

#include <gtest/gtest.h>

namespace {

// The run on PostgreSQL skips whole when the machine has no server to start a cluster with.
class PostgresqlEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        using namespace halvorin::account::testing;
        if (testing_postgresql() && !cluster_url()) {
            GTEST_SKIP() << "no PostgreSQL server on this machine";
        }
    }
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new PostgresqlEnvironment);

} // namespace
