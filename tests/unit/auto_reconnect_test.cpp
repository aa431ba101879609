#include "unit/handoff_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace halvorin {
namespace {

using testing::HandoffFixture;
using Arguments = std::vector<std::string>;

// The text means "automatic reconnection failed" and is compared whole, so the manager's wording
// must match it exactly.
const ConnectionStatus gave_up = ConnectionStatus::error("자동 재연결 실패");

struct AutoReconnect : HandoffFixture {
    std::string id;

    void SetUp() override {
        HandoffFixture::SetUp();
        id = add("pc", "123 456", true);
        EXPECT_TRUE(manager->start_connection(id));
        // Well past the first minute, so that a drop in a test is the loss of a working session
        // and not a failed start.
        pass(std::chrono::minutes(5));
        manager->check_health();
    }
    // The current client ends by itself with this status; then the next health check.
    void client_exits(int status, std::chrono::milliseconds after) {
        env.processes->exits(pid_of(id), status);
        pass(after);
        manager->check_health();
    }
};

TEST_F(AutoReconnect, ADroppedSessionIsStartedAgainAndConnectedOnceItRuns) {
    // Moves just the local time, from 14:07:09 to 15:07:09, to show that the new start renews
    // last_connected.
    env.clock->time.hour = 15;
    env.processes->kill(pid_of(id)); // the connection dropped, not the operator's stop
    manager->check_health();
    EXPECT_EQ(stored(id).status, ConnectionStatus::reconnecting());
    EXPECT_EQ(stored(id).reconnect_attempts, 1U);
    EXPECT_EQ(stored(id).last_connected, "2024-03-05 15:07:09");
    ASSERT_EQ(env.processes->starts.size(), 2U);
    EXPECT_EQ(env.processes->starts.back().arguments, (Arguments{"--connect", "123456"}));

    // Ten seconds of running are enough for a try to count as connected, and no further client is
    // started.
    pass(std::chrono::seconds(10));
    manager->check_health();
    EXPECT_EQ(stored(id).status, ConnectionStatus::connected());
    EXPECT_EQ(stored(id).reconnect_attempts, 1U) << "the counter counts tries";
    EXPECT_EQ(env.processes->starts.size(), 2U);
}

TEST_F(AutoReconnect, ATryHandedToARunningCopyIsConnectedThere) {
    run_copy();
    env.processes->kill(pid_of(id));
    manager->check_health();
    ASSERT_EQ(stored(id).status, ConnectionStatus::reconnecting());
    // The try's own process ends with status 0 while a copy runs, and the copy shows a window
    // whose title begins with this PC's digits. The session is then followed under the copy's
    // process id.
    env.processes->exits(pid_of(id), 0);
    env.client_windows->open(copy_pid, "123456 - Remote Desktop - RustDesk");
    pass(std::chrono::seconds(10));
    manager->check_health();
    EXPECT_EQ(stored(id).status, ConnectionStatus::connected());
    EXPECT_EQ(pid_of(id), copy_pid);
}

// Auto-reconnect answers a crash or a kill; what the operator closed stays closed.
TEST_F(AutoReconnect, OnlyACrashedOrKilledClientOrCopyIsStartedAgain) {
    enum class Holder { Client, Copy };
    struct Case {
        const char* what;
        Holder holder;
        ProcessEnd end; // Unknown with the copy still running: its window closed
        bool copy_runs;
        ConnectionStatus status;
    };
    const Case cases[] = {
        {"client killed",
         Holder::Client,
         {ProcessEnd::Kind::Signalled, 9},
         false,
         ConnectionStatus::reconnecting()},
        {"client crashed",
         Holder::Client,
         {ProcessEnd::Kind::Exited, 3},
         false,
         ConnectionStatus::reconnecting()},
        {"client closed, status 0",
         Holder::Client,
         {ProcessEnd::Kind::Exited, 0},
         false,
         ConnectionStatus::disconnected()},
        {"copy killed",
         Holder::Copy,
         {ProcessEnd::Kind::Signalled, 15},
         false,
         ConnectionStatus::reconnecting()},
        {"copy crashed",
         Holder::Copy,
         {ProcessEnd::Kind::Exited, 1},
         false,
         ConnectionStatus::reconnecting()},
        {"copy ended, status 0",
         Holder::Copy,
         {ProcessEnd::Kind::Exited, 0},
         false,
         ConnectionStatus::disconnected()},
        {"copy ended, how unknown", Holder::Copy, {}, false, ConnectionStatus::disconnected()},
        {"window closed, copy runs", Holder::Copy, {}, true, ConnectionStatus::disconnected()},
    };
    for (const Case& c : cases) {
        end_copy();
        ASSERT_TRUE(manager->stop_connection(id));
        std::uint32_t holder = 0;
        std::uint64_t window = 0;
        if (c.holder == Holder::Copy) {
            run_copy();
            window = start_handed_over(id, "123456");
            holder = copy_pid;
        } else {
            ASSERT_TRUE(manager->start_connection(id));
            holder = pid_of(id);
        }
        pass(std::chrono::minutes(2));
        manager->check_health();
        ASSERT_EQ(stored(id).status, ConnectionStatus::connected()) << c.what;
        ASSERT_EQ(pid_of(id), holder) << c.what;
        const auto starts = env.processes->starts.size();
        if (c.copy_runs) {
            close_window(window);
        } else {
            env.processes->running[holder] = false;
            env.processes->ends[holder] = c.end;
        }
        manager->check_health();
        EXPECT_EQ(stored(id).status, c.status) << c.what;
        EXPECT_EQ(env.processes->starts.size(),
                  starts + (c.status == ConnectionStatus::reconnecting() ? 1 : 0))
            << c.what;
        EXPECT_EQ(std::ranges::count(env.processes->kills, copy_pid), 0) << c.what;
        env.processes->ends.erase(copy_pid);
    }
}

TEST_F(AutoReconnect, ThreeTriesInARowThatFailWithinAMinuteGiveUpUntilTheOperatorConnects) {
    env.processes->kill(pid_of(id));
    manager->check_health(); // the first try
    client_exits(1, std::chrono::seconds(10));
    EXPECT_EQ(stored(id).status, ConnectionStatus::reconnecting());
    EXPECT_EQ(stored(id).reconnect_attempts, 2U);
    // A try that fails later than its start grace but within the minute fails as well.
    pass(std::chrono::seconds(30));
    manager->check_health();
    ASSERT_EQ(stored(id).status, ConnectionStatus::connected());
    client_exits(1, std::chrono::seconds(10));
    EXPECT_EQ(stored(id).reconnect_attempts, 3U);
    client_exits(1, std::chrono::seconds(10));
    EXPECT_EQ(stored(id).status, gave_up);
    EXPECT_EQ(stored(id).reconnect_attempts, 3U);
    EXPECT_EQ(env.processes->starts.size(), 4U) << "the operator's start and three tries";
    EXPECT_TRUE(manager->process_ids().empty());

    pass(std::chrono::minutes(5));
    manager->check_health();
    EXPECT_EQ(stored(id).status, gave_up) << "left alone";
    EXPECT_EQ(env.processes->starts.size(), 4U);

    ASSERT_TRUE(manager->start_connection(id));
    EXPECT_EQ(stored(id).status, ConnectionStatus::connected());
    EXPECT_EQ(stored(id).reconnect_attempts, 0U);
    pass(std::chrono::minutes(5));
    manager->check_health();
    env.processes->kill(pid_of(id));
    manager->check_health();
    client_exits(1, std::chrono::seconds(10));
    client_exits(1, std::chrono::seconds(10));
    EXPECT_EQ(stored(id).status, ConnectionStatus::reconnecting()) << "a fresh count of tries";
    client_exits(1, std::chrono::seconds(10));
    EXPECT_EQ(stored(id).status, gave_up);
}

TEST_F(AutoReconnect, ATryThatHeldForAMinuteStartsTheCountAgain) {
    // Each round makes two tries: one fails after 10 seconds, the next lasts 61. Five rounds make
    // 10 tries without giving up, so the failures in a row are counted apart from
    // reconnect_attempts, which keeps growing.
    for (int drop = 1; drop <= 5; ++drop) {
        env.processes->kill(pid_of(id));
        manager->check_health();
        client_exits(1, std::chrono::seconds(10)); // one failed try
        pass(std::chrono::seconds(61));
        manager->check_health();
        ASSERT_EQ(stored(id).status, ConnectionStatus::connected()) << drop;
        EXPECT_EQ(stored(id).reconnect_attempts, 2U * drop);
    }
}

TEST_F(AutoReconnect, TriesThatCannotBeLaunchedGiveUpAtOnce) {
    // Nothing exists at this path, so all three tries fail within one health check and none
    // reaches start(): the recorded starts stay at 1.
    manager->set_rustdesk_path((env.root.path() / "gone").string());
    env.processes->kill(pid_of(id));
    manager->check_health();
    EXPECT_EQ(stored(id).status, gave_up);
    EXPECT_EQ(stored(id).reconnect_attempts, 3U);
    EXPECT_EQ(env.processes->starts.size(), 1U);

    manager->set_rustdesk_path(client.string());
    ASSERT_TRUE(manager->start_connection(id));
    pass(std::chrono::minutes(1));
    env.processes->start_failure = "Permission denied (os error 13)";
    env.processes->kill(pid_of(id));
    manager->check_health();
    EXPECT_EQ(stored(id).status, gave_up);
    // start() records a call before it refuses it: two starts by the operator and three refused
    // tries make 5.
    EXPECT_EQ(env.processes->starts.size(), 5U);
}

TEST_F(AutoReconnect, AStoppedSessionOrAPcWithoutAutoConnectIsNotStartedAgain) {
    const std::string manual = add("manual", "9");
    ASSERT_TRUE(manager->start_connection(manual));
    pass(std::chrono::minutes(1));
    ASSERT_TRUE(manager->stop_connection(id));
    env.processes->kill(pid_of(manual));
    manager->check_health();
    EXPECT_EQ(stored(id).status, ConnectionStatus::disconnected());
    EXPECT_EQ(stored(id).reconnect_attempts, 0U);
    EXPECT_EQ(stored(manual).status, ConnectionStatus::disconnected());
    // The drop is counted even for a PC that is not started again; the two recorded starts are
    // both the operator's.
    EXPECT_EQ(stored(manual).reconnect_attempts, 1U);
    EXPECT_EQ(env.processes->starts.size(), 2U);
}

TEST_F(AutoReconnect, AFailedOperatorStartIsAnErrorAndNotRetried) {
    ASSERT_TRUE(manager->stop_connection(id));
    ASSERT_TRUE(manager->start_connection(id));
    // An end with status 1 after five seconds is reported as a failed launch. The starts stay at
    // 2, the one in SetUp and the one above, so no try followed.
    client_exits(1, std::chrono::seconds(5));
    EXPECT_EQ(stored(id).status,
              ConnectionStatus::error("Failed to launch: the client ended at once with exit "
                                      "status 1"));
    EXPECT_EQ(env.processes->starts.size(), 2U);
}

} // namespace
} // namespace halvorin
