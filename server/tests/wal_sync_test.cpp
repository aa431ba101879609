#include "store/wal_sync.h"
#include "support/temporary_folder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace halvorin::account {
namespace {

using testing::TemporaryFolder;

// Every writer that waits is answered, each for its own commit, whoever of them synced.
TEST(WalSync, AnswersEveryWaiterOfAGroup) {
    TemporaryFolder folder;
    const auto database = folder.path() / "accounts.sqlite3";
    std::ofstream(database.string() + "-wal") << "frames";
    WalSync sync(database);
    std::vector<std::thread> writers;
    std::vector<int> answered(16, 0);
    for (std::size_t writer = 0; writer < answered.size(); ++writer) {
        writers.emplace_back([&, writer] {
            for (int round = 0; round < 20; ++round) {
                answered[writer] += sync.wait_durable(sync.committed()).ok() ? 1 : 0;
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    for (const int count : answered) {
        EXPECT_EQ(count, 20);
    }
}

// A sync that fails fails the commits it covered, with the system's reason, and no others.
TEST(WalSync, AFailedSyncFailsOnlyTheCommitsItCovered) {
    TemporaryFolder folder;
    const auto database = folder.path() / "accounts.sqlite3";
    WalSync sync(database);
    const auto lost = sync.wait_durable(sync.committed());
    ASSERT_FALSE(lost.ok());
    EXPECT_NE(lost.problem().text.find("accounts.sqlite3-wal"), std::string::npos)
        << lost.problem().text;
    EXPECT_NE(lost.problem().text.find("No such file"), std::string::npos) << lost.problem().text;

    std::ofstream(database.string() + "-wal") << "frames";
    EXPECT_TRUE(sync.wait_durable(sync.committed()).ok());
}

// A writer of a failed group that looks only after a later sync failed as well still fails.
TEST(WalSync, EveryCommitOfAFailedSyncFailsAlsoAfterAnotherFailure) {
    TemporaryFolder folder;
    WalSync sync(folder.path() / "accounts.sqlite3");
    const std::uint64_t first = sync.committed();
    const std::uint64_t second = sync.committed();
    EXPECT_FALSE(sync.wait_durable(first).ok());
    EXPECT_FALSE(sync.wait_durable(sync.committed()).ok());
    EXPECT_FALSE(sync.wait_durable(second).ok());
}

} // namespace
} // namespace halvorin::account
