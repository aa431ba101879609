/*
 * Checks the schema_version table at startup: a number too new stops the service without loss of
 * data, and several instances starting at once on one folder leave a single version row. The tests
 * change or count rows directly in the database and use the API to make accounts and to check the
 * result.
 */
#include "store/schema_version.h"
#include "support/database_peek.h"
#include "support/running_service.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using halvorin::account::testing::Api;
using halvorin::account::testing::count_rows;
using halvorin::account::testing::run_sql;
using halvorin::account::testing::RunningService;
using halvorin::account::testing::TemporaryFolder;
using halvorin::account::testing::test_options;

// Both stores keep the number of their tables in schema_version.
TEST(SchemaVersion, ADatabaseOfANewerVersionIsRefusedAndLeftAlone) {
    const TemporaryFolder folder;
    {
        RunningService first(folder.path(), [](auto&) {});
        // The account is there so that the row count at the end can show that the refused start
        // kept it.
        Api(first).new_account("kim");
    }
    const auto options = test_options(folder.path());
    EXPECT_EQ(count_rows(options, "schema_version"), 1);
    run_sql(options, "UPDATE schema_version SET version = 99");
    // A try block instead of EXPECT_THROW, because the text of the failure matters too: another
    // runtime_error at startup must not pass for the refusal.
    try {
        RunningService refused(folder.path(), [](auto&) {});
        ADD_FAILURE() << "the service started";
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find(halvorin::account::newer_schema_text),
                  std::string::npos)
            << failure.what();
    }
    EXPECT_EQ(count_rows(options, "accounts"), 1);
}

TEST(SchemaVersion, InstancesStartingTogetherMakeTheTablesOnce) {
    const TemporaryFolder folder;
    // Sized before the threads start, so each writes only to its own slot and no lock is needed.
    std::vector<std::unique_ptr<RunningService>> services(3);
    std::vector<std::string> failures(services.size());
    std::vector<std::thread> starts;
    for (std::size_t index = 0; index < services.size(); ++index) {
        starts.emplace_back([&, index] {
            try {
                services[index] = std::make_unique<RunningService>(folder.path(), [](auto&) {});
            } catch (const std::exception& failure) {
                // An exception leaving a thread would end the whole test program, so its text is
                // kept and checked after the joins.
                failures[index] = failure.what();
            }
        });
    }
    for (std::thread& start : starts) {
        start.join();
    }
    for (const std::string& failure : failures) {
        ASSERT_EQ(failure, "");
    }
    EXPECT_EQ(count_rows(test_options(folder.path()), "schema_version"), 1);
    const std::string token = Api(*services[0]).new_account("kim");
    // A token issued through one instance is accepted by another, so they work on the same tables.
    EXPECT_EQ(Api(*services[2]).pull(token).status, 200);
}

} // namespace
