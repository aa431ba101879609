#include "connection/connection_manager.h"
#include "platform/client_places.h"
#include "platform/files.h"
#include "platform/windows/processes_windows.h"
#include "support/test_environment.h"
#include "windows_test_support.h"

#include <future>
#include <gtest/gtest.h>

namespace halvorin {
namespace {

namespace fs = std::filesystem;
using testing::beside_this_program;
using testing::eventually;
using testing::has_ended;
using testing::read_text;
using testing::ScopedVariable;
using testing::TestEnvironment;

// The back end with the real Windows process control, the fake client and the tool stand-ins.
class WindowsSessions : public ::testing::Test {
  protected:
    // The process control is replaced before the manager is built, since the manager receives the
    // environment at construction. The connection's number is given with spaces, "123 456 789",
    // and reaches the client as "123456789".
    WindowsSessions() {
        Environment environment = env.environment();
        environment.processes =
            std::make_shared<WindowsProcesses>(beside_this_program(L"tasklist_double.exe"),
                                               beside_this_program(L"taskkill_double.exe"));
        manager = std::make_unique<ConnectionManager>(environment);
        id = manager->add_connection("사무실", "123 456 789", "", false).id;
    }
    // Ends the clients the manager still lists, so that a test that stopped early leaves none
    // running. The manager is null here when a test has already reset it.
    ~WindowsSessions() override {
        if (manager) {
            for (const auto& [connection, pid] : manager->process_ids()) {
                testing::terminate(pid);
            }
        }
    }

    // Declared first because the log path below is built from its root; members are initialised in
    // this order and destroyed in reverse, so the manager goes before it.
    TestEnvironment env;
    fs::path log = env.root.path() / "arguments.log";
    ScopedVariable log_variable{L"HALVORIN_FAKE_CLIENT_LOG", log.native()};
    // "0" keeps the client alive until something ends it, so each test decides when a session is
    // over.
    ScopedVariable exit_variable{L"HALVORIN_FAKE_CLIENT_EXIT", L"0"};
    ScopedVariable tool_log_variable{L"HALVORIN_TOOL_LOG", std::nullopt};
    std::unique_ptr<ConnectionManager> manager;
    std::string id;
};

TEST_F(WindowsSessions, MissingAndUnstartableClientsGiveTheirTexts) {
    const std::string long_missing =
        "Halvorin를 찾을 수 없습니다. Halvorin를 설치하거나 설정에서 경로를 지정해 주세요.";
    manager->set_rustdesk_path(path_to_text(env.root.path() / "nowhere" / "Halvorin.exe"));
    EXPECT_EQ(manager->start_connection(id)->status, ConnectionStatus::error(long_missing));
    EXPECT_EQ(manager->start_file_transfer(id).error(), "Halvorin를 찾을 수 없습니다.");

    // Only existence is tested before the start: a folder named like the client passes.
    const fs::path folder_client = env.root.path() / "rustdesk.exe";
    fs::create_directory(folder_client);
    manager->set_rustdesk_path(path_to_text(folder_client));
    // The system's own wording is obtained by starting the same folder directly, because the error
    // for a folder differs between Windows and Wine.
    const auto not_started = WindowsProcesses().start(folder_client, {});
    ASSERT_FALSE(not_started);
    const std::string refused = "Failed to launch: " + not_started.error();
    EXPECT_EQ(manager->start_connection(id)->status, ConnectionStatus::error(refused));
    EXPECT_EQ(manager->start_file_transfer(id).error(), refused);
    EXPECT_TRUE(manager->process_ids().empty());
    EXPECT_FALSE(fs::exists(log));
}

TEST_F(WindowsSessions, ASessionIsStartedWatchedAndStopped) {
    manager->set_rustdesk_path(path_to_text(beside_this_program(L"halvorin_fake_client.exe")));
    const auto started = manager->start_connection(id);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->status, ConnectionStatus::connected());
    const std::uint32_t pid = manager->process_ids().at(id);
    // A start can return before the client has written its line, so the log is awaited before it
    // is compared.
    ASSERT_TRUE(eventually([&] { return !read_text(log).empty(); }));
    EXPECT_EQ(read_text(log), "[\"--connect\",\"123456789\",\"--password\",\"\"]\n");
    for (const auto& settings : client_places().settings_files) {
        EXPECT_TRUE(fs::exists(*env.folders->roaming / settings)) << settings;
    }

    manager->check_health();
    EXPECT_EQ(manager->connections_by_id().at(id).status, ConnectionStatus::connected());
    // Long after its start: a client that ends at once is judged otherwise.
    env.clock->steady_time += start_grace;
    testing::terminate(pid); // the operator closes the client
    manager->check_health();
    EXPECT_EQ(manager->connections_by_id().at(id).status, ConnectionStatus::disconnected());
    EXPECT_EQ(manager->connections_by_id().at(id).reconnect_attempts, 1U);

    ASSERT_TRUE(manager->start_connection(id));
    // The number is noted before the stop, as it is needed afterwards to ask whether that process
    // is gone. That check does not poll: stopping must return only once the client has ended.
    const std::uint32_t again = manager->process_ids().at(id);
    EXPECT_EQ(manager->stop_connection(id)->status, ConnectionStatus::disconnected());
    EXPECT_TRUE(has_ended(again));

    ASSERT_TRUE(manager->start_connection(id));
    const std::uint32_t last = manager->process_ids().at(id);
    manager.reset(); // the shutdown kill
    EXPECT_TRUE(has_ended(last));
}

// Each client is watched through its own handle: a health check over many sessions asks no tool,
// however slow the tool would be, and so returns well within a bound short of the tool's pause.
TEST_F(WindowsSessions, AHealthCheckOverAHundredSessionsRunsNoTool) {
    const fs::path runs = env.root.path() / "tasklist-runs.txt";
    const ScopedVariable runs_variable{L"HALVORIN_TASKLIST_RUNS", runs.native()};
    // A minute's pause against the 30 second bound below: a check that waited for even one
    // tasklist run would miss it.
    const ScopedVariable slow_tool{L"HALVORIN_TASKLIST_DELAY_MS", L"60000"};
    manager->set_rustdesk_path(path_to_text(beside_this_program(L"halvorin_fake_client.exe")));
    std::vector<std::string> ids{id};
    // The fixture's connection is the first of the hundred; the other 99 get the numbers 100000001
    // to 100000099, so no two are alike.
    while (ids.size() < 100) {
        const std::string number = std::to_string(100000000 + ids.size());
        ids.push_back(manager->add_connection("PC " + number, number, "", false).id);
    }
    for (const std::string& pc : ids) {
        ASSERT_TRUE(manager->start_connection(pc));
    }
    ASSERT_EQ(manager->process_ids().size(), ids.size());
    env.clock->steady_time += start_grace;
    // A reference into the vector, valid because ids no longer grows. Index 42 is the connection
    // numbered 100000042.
    const std::string& closed = ids[42];
    testing::terminate(manager->process_ids().at(closed));

    // If the bound is missed, the future's destructor still waits for the check to finish, so the
    // manager is not destroyed while the other thread uses it.
    auto check = std::async(std::launch::async, [&] { manager->check_health(); });
    ASSERT_EQ(check.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    for (const std::string& pc : ids) {
        EXPECT_EQ(manager->connections_by_id().at(pc).status,
                  pc == closed ? ConnectionStatus::disconnected() : ConnectionStatus::connected())
            << pc;
    }
    EXPECT_FALSE(fs::exists(runs)) << "tasklist ran";
}

} // namespace
} // namespace halvorin
