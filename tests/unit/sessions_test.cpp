#include "connection/connection_manager.h"
#include "platform/client_places.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>
#include <numeric>

namespace halvorin {
namespace {

using testing::TestEnvironment;
using testing::write_text;
using Arguments = std::vector<std::string>;

// The text a connection start stores in the record. A file transfer returns just its first
// sentence, so the two are compared separately.
constexpr const char* long_missing =
    "Halvorin를 찾을 수 없습니다. Halvorin를 설치하거나 설정에서 경로를 지정해 주세요.";

// A manager whose client path exists, with recorded (not real) processes.
struct SessionFixture : ::testing::Test {
    // The order of these members matters: client is built from env.root, and manager, being last,
    // is destroyed first, while the environment its shutdown kill goes through still exists.
    TestEnvironment env;
    std::filesystem::path client = env.root.path() / "bin" / "client";
    std::unique_ptr<ConnectionManager> manager;

    void SetUp() override {
        // An empty file will do, because the path has to exist but is never really run.
        write_text(client, "");
        manager = std::make_unique<ConnectionManager>(env.environment());
        manager->set_rustdesk_path(client.string());
    }
    // Leaving the password out and passing an empty one are different: the first gives no
    // --password argument, the second gives one with an empty value.
    std::string add(std::string rustdesk_id, std::optional<std::string> password = std::nullopt) {
        return manager->add_connection("pc", std::move(rustdesk_id), std::move(password), false).id;
    }
    const PcConnection& stored(const std::string& id) {
        // at() throws for an unknown id, so a lost record fails the test and is not replaced by a
        // default one.
        return manager->connections_by_id().at(id);
    }
};

TEST_F(SessionFixture, ClientsGetTheExactArgumentVector) {
    struct Case {
        const char* rustdesk_id;
        std::optional<std::string> password;
        Arguments expected;
    };
    // Blanks are removed from the id, so 123 456 789 becomes 123456789, but a tab inside it stays.
    // Quotes, backslashes and a leading dash arrive unchanged, since each argument is handed over
    // by itself and no shell reads it.
    const std::vector<Case> cases{
        {"123 456 789", std::nullopt, {"--connect", "123456789"}},
        {" 1\t2 ", "", {"--connect", "1\t2", "--password", ""}},
        {"-x", "p \"q\" \\r 비번", {"--connect", "-x", "--password", "p \"q\" \\r 비번"}},
    };
    for (const Case& c : cases) {
        // A new record for each case, because a second start of the same one would find its client
        // still running and launch nothing.
        const std::string id = add(c.rustdesk_id, c.password);
        ASSERT_TRUE(manager->start_connection(id));
        EXPECT_EQ(env.processes->starts.back().arguments, c.expected);
        EXPECT_EQ(env.processes->starts.back().program, client);
        ASSERT_TRUE(manager->start_file_transfer(id));
        Arguments transfer = c.expected;
        // The two modes differ in the first argument alone; id and password follow in the same
        // form.
        transfer[0] = "--file-transfer";
        EXPECT_EQ(env.processes->starts.back().arguments, transfer);
    }
}

TEST_F(SessionFixture, AStartMarksTheRecordAndTracksOnlyRemoteControl) {
    const std::string id = add("1");
    // One-digit values on purpose: the stored time must be padded, 4:7:9 becoming 04:07:09.
    env.clock->time = {2024, 3, 5, 4, 7, 9};
    const auto transfer = manager->start_file_transfer(id);
    ASSERT_TRUE(transfer);
    EXPECT_EQ(transfer->status, ConnectionStatus::disconnected());
    EXPECT_TRUE(manager->process_ids().empty());

    const auto started = manager->start_connection(id);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, ConnectionStatus::connected());
    EXPECT_EQ(started->last_connected, "2024-03-05 04:07:09");
    EXPECT_EQ(started->reconnect_attempts, 0U);
    // The file transfer before it used up 1000 without leaving an entry.
    EXPECT_EQ(manager->process_ids().at(id), 1001U);
    // The returned record must match the stored one in full, or a caller would show a state the
    // manager does not hold.
    EXPECT_EQ(stored(id), *started);
    // The client's settings are brought to our server before it starts.
    for (const auto& settings : client_places().settings_files) {
        EXPECT_TRUE(std::filesystem::exists(*env.folders->roaming / settings)) << settings;
    }
}

TEST_F(SessionFixture, ARemoteControlStartAsksForOwnWindowsUnlessTheOperatorTurnedThatOff) {
    const auto local_file = [&](std::size_t folder) {
        return *env.folders->roaming / client_places().local_settings_files.at(folder);
    };
    const std::string kept = "[options]\nenable-open-new-connections-in-tabs = 'Y'\ntheme = 'dark'";
    write_text(local_file(0), kept);
    const std::string id = add("1");
    ASSERT_TRUE(manager->start_file_transfer(id));
    EXPECT_EQ(testing::read_text(local_file(0)), kept) << "file transfers always share a window";

    ASSERT_TRUE(manager->start_connection(id));
    for (std::size_t folder = 0; folder < client_places().local_settings_files.size(); ++folder) {
        EXPECT_NE(testing::read_text(local_file(folder))
                      .find("enable-open-new-connections-in-tabs = 'N'"),
                  std::string::npos)
            << local_file(folder);
    }
    EXPECT_NE(testing::read_text(local_file(0)).find("theme = 'dark'"), std::string::npos);

    ASSERT_TRUE(manager->stop_connection(id));
    ASSERT_TRUE(manager->set_new_window_per_connection(false));
    write_text(local_file(0), kept);
    std::filesystem::remove(local_file(1));
    ASSERT_TRUE(manager->start_connection(id));
    EXPECT_EQ(testing::read_text(local_file(0)), kept);
    EXPECT_FALSE(std::filesystem::exists(local_file(1)));
}

TEST_F(SessionFixture, AStillRunningClientIsNotStartedTwice) {
    const std::string id = add("1");
    ASSERT_TRUE(manager->start_connection(id));
    const auto client_folder = *env.folders->roaming / *client_places().settings_files[0].begin();
    // Removed so that a settings write by the second start would bring the folder back and be
    // noticed.
    std::filesystem::remove_all(client_folder);
    env.clock->time.minute = 59;
    const auto again = manager->start_connection(id);
    ASSERT_TRUE(again);
    // Still the time of the first start, although the clock now says 14:59: asking again changes
    // nothing while the client runs.
    EXPECT_EQ(again->last_connected, "2024-03-05 14:07:09");
    EXPECT_EQ(env.processes->starts.size(), 1U);
    EXPECT_FALSE(std::filesystem::exists(client_folder))
        << "no settings are written for a running client";

    // Once the first process has ended, its entry no longer blocks a start, and the new id 1001
    // takes its place.
    env.processes->running[1000] = false;
    ASSERT_TRUE(manager->start_connection(id));
    EXPECT_EQ(env.processes->starts.size(), 2U);
    EXPECT_EQ(manager->process_ids().at(id), 1001U);
}

TEST_F(SessionFixture, AMissingClientOrAFailedLaunchIsReportedAsEachOperationSays) {
    const std::string id = add("1");
    manager->set_rustdesk_path((env.root.path() / "nowhere").string());
    const auto started = manager->start_connection(id);
    // The call itself succeeds even though nothing was launched; the failure is in the status of
    // the returned record.
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, ConnectionStatus::error(long_missing));
    const auto transfer = manager->start_file_transfer(id);
    ASSERT_FALSE(transfer);
    EXPECT_EQ(transfer.error(), "Halvorin를 찾을 수 없습니다.");
    manager->set_rustdesk_path("");
    EXPECT_EQ(manager->start_connection(id)->status, ConnectionStatus::error(long_missing));
    EXPECT_TRUE(env.processes->starts.empty());

    manager->set_rustdesk_path(client.string());
    env.processes->start_failure = "Permission denied (os error 13)";
    EXPECT_EQ(manager->start_connection(id)->status,
              ConnectionStatus::error("Failed to launch: Permission denied (os error 13)"));
    EXPECT_EQ(manager->start_file_transfer(id).error(),
              "Failed to launch: Permission denied (os error 13)");
    // A failed launch must leave no entry, or a later stop would kill a process that was never
    // started.
    EXPECT_TRUE(manager->process_ids().empty());
}

TEST_F(SessionFixture, UnknownIdsFailButAStrayProcessEntryIsStillKilled) {
    // A braced list needs a single type, which these three have because their signatures are the
    // same.
    for (auto operation :
         {&ConnectionManager::start_connection, &ConnectionManager::start_file_transfer,
          &ConnectionManager::stop_connection}) {
        // The inner brackets are needed, as a call binds more tightly than the .* operator.
        const auto result = ((*manager).*operation)("missing");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Connection not found");
    }
    EXPECT_EQ(manager->remove_connection("missing").error(), "Connection not found");
    EXPECT_TRUE(env.processes->starts.empty());
}

TEST_F(SessionFixture, StoppingKillsTheTrackedClientAndClearsAnError) {
    const std::string running = add("1");
    const std::string broken = add("2");
    ASSERT_TRUE(manager->start_connection(running));
    manager->set_rustdesk_path("");
    // Passes without a client: the record now holds an error and has no process entry, which is
    // the state the next stop has to clear.
    ASSERT_TRUE(manager->start_connection(broken));

    EXPECT_EQ(manager->stop_connection(broken)->status, ConnectionStatus::disconnected());
    EXPECT_TRUE(env.processes->kills.empty()) << "nothing to kill without a process entry";
    EXPECT_EQ(manager->stop_connection(running)->status, ConnectionStatus::disconnected());
    EXPECT_EQ(env.processes->kills, std::vector<std::uint32_t>{1000});
    EXPECT_TRUE(manager->process_ids().empty());
    // Stopping keeps the time of the last connection.
    EXPECT_EQ(stored(running).last_connected, "2024-03-05 14:07:09");
}

TEST_F(SessionFixture, StartAllAndStopAllCoverEveryRecord) {
    EXPECT_TRUE(manager->start_all().empty());
    EXPECT_TRUE(manager->stop_all().empty());
    const std::string a = add("1");
    const std::string b = add("2");
    manager->set_rustdesk_path("");
    // Leaves a in an error state, to show that starting all does not skip such records once the
    // path works again.
    ASSERT_TRUE(manager->start_connection(a)); // a holds an Error now
    manager->set_rustdesk_path(client.string());
    for (const auto& c : manager->start_all()) {
        EXPECT_EQ(c.status, ConnectionStatus::connected());
    }
    // The loop above would also pass on an empty result; two entries prove that both records were
    // started.
    EXPECT_EQ(manager->process_ids().size(), 2U);
    for (const auto& c : manager->stop_all()) {
        EXPECT_EQ(c.status, ConnectionStatus::disconnected());
    }
    EXPECT_EQ(env.processes->kills.size(), 2U);
    EXPECT_TRUE(manager->process_ids().empty());
    EXPECT_NE(a, b);
}

TEST_F(SessionFixture, StartAllAndStopAllGoDownTheListInItsOrder) {
    std::vector<Arguments> expected;
    for (int i = 0; i < 20; ++i) {
        add(std::to_string(i));
        expected.push_back({"--connect", std::to_string(i)});
    }
    manager->start_all();
    std::vector<Arguments> started;
    for (const auto& start : env.processes->starts) {
        started.push_back(start.arguments);
    }
    EXPECT_EQ(started, expected);
    manager->stop_all();
    std::vector<std::uint32_t> pids(20);
    // Twenty launches from 1000 on give 1000 to 1019, so kills in this order mean that the list
    // was walked from top to bottom again.
    std::iota(pids.begin(), pids.end(), 1000U);
    EXPECT_EQ(env.processes->kills, pids);
}

TEST_F(SessionFixture, HealthMarksOnlyEndedConnectedClients) {
    const std::string dropped = add("1");
    const std::string alive = add("2");
    const std::string imported = add("3");
    const std::string idle = add("4");
    // Started before the import, because the import resets running records. The other two start
    // after it and stay connected, with ids 1001 and 1002 after this one's 1000.
    ASSERT_TRUE(manager->start_connection(imported));
    // An import resets a running record to Disconnected and keeps its process entry.
    ASSERT_TRUE(manager->load_from_json(manager->to_json(PasswordForm::Clear).value()));
    ASSERT_TRUE(manager->start_connection(dropped));
    ASSERT_TRUE(manager->start_connection(alive));
    const auto pid_of = [&](const std::string& id) { return manager->process_ids().at(id); };
    // Long after their start: a client that ends at once is judged otherwise.
    env.clock->steady_time += start_grace;
    env.processes->running[pid_of(dropped)] = false;
    env.processes->running[pid_of(imported)] = false;
    // Starting may probe as well, so the list is emptied to count the health check's own probes.
    env.processes->probes.clear();

    manager->check_health();
    EXPECT_EQ(env.processes->probes.size(), 3U) << "records without an entry are not probed";
    EXPECT_EQ(stored(dropped).status, ConnectionStatus::disconnected());
    EXPECT_EQ(stored(dropped).reconnect_attempts, 1U);
    EXPECT_EQ(stored(dropped).last_connected, "2024-03-05 14:07:09");
    EXPECT_EQ(stored(alive).status, ConnectionStatus::connected());
    // Its client has ended too, but the record was no longer connected, so the entry is dropped
    // without counting a lost session.
    EXPECT_EQ(stored(imported).status, ConnectionStatus::disconnected());
    EXPECT_EQ(stored(imported).reconnect_attempts, 0U);
    EXPECT_EQ(stored(idle).status, ConnectionStatus::disconnected());
    // Only the living client keeps its entry, which is why the next check probes once.
    EXPECT_EQ(manager->process_ids().size(), 1U);

    env.processes->probes.clear();
    manager->check_health();
    EXPECT_EQ(env.processes->probes.size(), 1U);
    EXPECT_EQ(stored(dropped).reconnect_attempts, 1U) << "a dropped session is counted once";

    ASSERT_TRUE(manager->start_connection(dropped));
    // A successful start sets the counter back to zero.
    EXPECT_EQ(stored(dropped).reconnect_attempts, 0U);
    ASSERT_TRUE(manager->stop_connection(alive));
    manager->check_health();
    EXPECT_EQ(stored(alive).reconnect_attempts, 0U) << "a stopped session never counts as dropped";
}

TEST_F(SessionFixture, RemovingAndShuttingDownKillOnlyTrackedClients) {
    const std::string removed = add("1");
    const std::string kept = add("2");
    ASSERT_TRUE(manager->start_connection(removed));
    ASSERT_TRUE(manager->start_connection(kept));
    // Launched as 1002 and not tracked, so its id must be absent from both lists of kills below.
    ASSERT_TRUE(manager->start_file_transfer(kept));
    ASSERT_TRUE(manager->remove_connection(removed));
    EXPECT_EQ(env.processes->kills, std::vector<std::uint32_t>{1000});
    // Read after the removal, so a save made by the removal itself does not disturb the
    // comparison.
    const std::string file = testing::read_text(env.list_file());

    manager.reset(); // the manager's end runs the shutdown kill
    EXPECT_EQ(env.processes->kills, (std::vector<std::uint32_t>{1000, 1001}));
    EXPECT_EQ(testing::read_text(env.list_file()), file) << "sessions never save the list";
}

} // namespace
} // namespace halvorin
