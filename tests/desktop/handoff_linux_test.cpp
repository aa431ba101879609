/*
 * Runs ConnectionManager from start to drop, stop and reconnect against client processes and
 * windows that really exist. A test starts a PC through the manager, waits until the launched
 * client has handed its session to the copy and ended, and then calls check_health, which moves
 * the session to the copy's process id and sets its status. Two clocks are at work: the manager's
 * moves only through pass(), while eventually() waits in real time for processes and windows. A
 * change must therefore be visible on the desktop before check_health is called.
 */
#include "connection/connection_manager.h"
#include "desktop/private_desktop.h"
#include "platform/linux/client_windows_linux.h"
#include "platform/linux/processes_linux.h"
#include "support/test_environment.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace halvorin {
namespace {

using testing::Child;
using testing::eventually;
using testing::ScopedVariable;

const ConnectionStatus connected = ConnectionStatus::connected();
const ConnectionStatus disconnected = ConnectionStatus::disconnected();

// The manager with the real process control and the real session bus and X display lookups, on
// a private desktop, with the hand-off stand-in as its client. The test moves its clock on.
class HandoffSessions : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!desktop.ready()) {
            GTEST_SKIP() << desktop.missing();
        }
        // Only the process control and the window lookup are replaced; the rest, the clock
        // included, stays the test environment's. The fixture keeps both objects, so tests look
        // through the same ones as the manager.
        Environment environment = env.environment();
        environment.processes = processes;
        environment.client_windows = seam;
        manager = std::make_unique<ConnectionManager>(environment);
        manager->set_rustdesk_path(HALVORIN_HANDOFF_CLIENT_PATH);
    }
    // The manager goes while the copy still runs. Left to member destruction, the copy would end
    // first, being declared after the manager. After a skipped SetUp both are empty and nothing
    // happens here.
    void TearDown() override {
        manager.reset();
        if (copy) {
            copy->stop();
        }
    }

    // Started without a session, the copy has only its hidden window. The wait for the bus name
    // matters: a client started earlier would find no owner and become the copy itself.
    void start_copy() {
        copy = Child::start({HALVORIN_HANDOFF_CLIENT_PATH});
        ASSERT_TRUE(copy);
        ASSERT_TRUE(eventually(
            [&] { return seam->running_copy() == static_cast<std::uint32_t>(copy->pid()); }));
    }
    // Valid only while the copy runs: stop() resets the Child's pid to -1.
    std::uint32_t copy_pid() const { return static_cast<std::uint32_t>(copy->pid()); }
    std::vector<std::string> copy_titles() {
        std::vector<std::string> titles;
        // value_or returns a vector of its own, which the loop keeps alive after the temporary
        // optional is gone. No answer counts as no windows.
        for (const ClientWindow& window :
             seam->open_windows(copy_pid()).value_or(std::vector<ClientWindow>{})) {
            titles.push_back(window.title);
        }
        std::ranges::sort(titles);
        return titles;
    }
    // Starts the PC and waits until the client it started has ended.
    void start_and_wait(const std::string& id) {
        ASSERT_TRUE(manager->start_connection(id));
        // Read before the next check_health, which replaces the launched client's id with the
        // copy's.
        const std::uint32_t client = manager->process_ids().at(id);
        ASSERT_TRUE(eventually([&] { return !processes->is_running(client); }));
    }
    // Goes through the seam and not the manager, so the manager sees a window that closed without
    // its stop. Waiting for the title to vanish makes the next check_health see the change.
    void close_window(const std::string& title) {
        const auto windows = seam->open_windows(copy_pid());
        ASSERT_TRUE(windows);
        const auto window = std::ranges::find(*windows, title, &ClientWindow::title);
        ASSERT_NE(window, windows->end()) << title;
        ASSERT_TRUE(seam->close(window->handle));
        ASSERT_TRUE(eventually([&] {
            const auto titles = copy_titles();
            return std::ranges::find(titles, title) == titles.end();
        }));
    }
    void pass(std::chrono::milliseconds time) { env.clock->steady_time += time; }
    const PcConnection& stored(const std::string& id) {
        return manager->connections_by_id().at(id);
    }

    testing::PrivateDesktop desktop;
    testing::TestEnvironment env;
    std::shared_ptr<LinuxProcesses> processes = std::make_shared<LinuxProcesses>();
    std::shared_ptr<LinuxClientWindows> seam = std::make_shared<LinuxClientWindows>();
    std::unique_ptr<ConnectionManager> manager;
    std::optional<Child> copy;
    // Clients inherit this process's environment, so values set outside the tests are cleared here
    // before a client starts.
    ScopedVariable log{"HALVORIN_FAKE_CLIENT_LOG", nullptr};
    ScopedVariable exit_at_once{"HALVORIN_FAKE_CLIENT_EXIT", nullptr};
    ScopedVariable aliases{"HALVORIN_FAKE_CLIENT_ALIASES", "987654321=사무실"};
};

TEST_F(HandoffSessions, AHandedOverSessionStaysConnectedWhileItsWindowIsOpen) {
    start_copy();
    // The alias is listed for 987654321, so the aliased title below also shows that the client got
    // the ID without its spaces.
    const std::string office = manager->add_connection("사무실", "987 654 321", "", false).id;
    start_and_wait(office);
    manager->check_health();
    EXPECT_EQ(stored(office).status, connected);
    EXPECT_EQ(manager->process_ids().at(office), copy_pid());
    EXPECT_EQ(copy_titles(), (std::vector<std::string>{"사무실 - Remote Desktop - RustDesk"}));

    pass(std::chrono::minutes(10));
    manager->check_health();
    EXPECT_EQ(stored(office).status, connected);

    close_window("사무실 - Remote Desktop - RustDesk");
    manager->check_health();
    EXPECT_EQ(stored(office).status, disconnected);
    // The drop is counted even though auto-reconnect is off and no new client is started.
    EXPECT_EQ(stored(office).reconnect_attempts, 1U);
    EXPECT_TRUE(processes->is_running(copy_pid()));
}

TEST_F(HandoffSessions, TheCopyEndingDropsEverySessionItHeld) {
    start_copy();
    const std::string a = manager->add_connection("a", "1", std::nullopt, false).id;
    const std::string b = manager->add_connection("b", "2", std::nullopt, false).id;
    start_and_wait(a);
    start_and_wait(b);
    manager->check_health();
    pass(std::chrono::minutes(1));
    manager->check_health();
    ASSERT_EQ(stored(a).status, connected);
    ASSERT_EQ(stored(b).status, connected);

    // stop() returns after the copy is reaped, so one check is enough to find both sessions
    // dropped.
    copy->stop();
    manager->check_health();
    EXPECT_EQ(stored(a).status, disconnected);
    EXPECT_EQ(stored(b).status, disconnected);
    EXPECT_TRUE(manager->process_ids().empty());
}

TEST_F(HandoffSessions, StoppingClosesOnlyThatSessionsWindow) {
    start_copy();
    const std::string a = manager->add_connection("a", "1", std::nullopt, false).id;
    const std::string b = manager->add_connection("b", "2", std::nullopt, false).id;
    start_and_wait(a);
    start_and_wait(b);
    // The transfer uses PC a's ID as well, so the copy now shows three windows: two for ID 1 and
    // one for ID 2. Stopping a must take away only its remote desktop window.
    ASSERT_TRUE(manager->start_file_transfer(a));
    ASSERT_TRUE(eventually([&] { return copy_titles().size() == 3; }));
    manager->check_health();

    EXPECT_EQ(manager->stop_connection(a)->status, disconnected);
    ASSERT_TRUE(eventually([&] { return copy_titles().size() == 2; }));
    EXPECT_EQ(copy_titles(), (std::vector<std::string>{"1 - File Transfer - RustDesk",
                                                       "2 - Remote Desktop - RustDesk"}));
    EXPECT_TRUE(processes->is_running(copy_pid()));
    pass(std::chrono::minutes(1));
    manager->check_health();
    EXPECT_EQ(stored(b).status, connected);
}

TEST_F(HandoffSessions, AStartWithNoCopyThatEndsAtOnceIsAnError) {
    ScopedVariable fails("HALVORIN_FAKE_CLIENT_EXIT", "3");
    // Auto-reconnect is on, so a retry would leave a new process id behind for the last check to
    // find.
    const std::string id = manager->add_connection("pc", "1", std::nullopt, true).id;
    start_and_wait(id);
    manager->check_health();
    EXPECT_EQ(stored(id).status,
              ConnectionStatus::error("Failed to launch: the client ended at once with exit "
                                      "status 3"));
    EXPECT_TRUE(manager->process_ids().empty()) << "and no try to reconnect";
}

TEST_F(HandoffSessions, AutoReconnectHandsOverAgainAndGivesUpAfterThreeFailedTries) {
    start_copy();
    const std::string id = manager->add_connection("pc", "5", std::nullopt, true).id;
    start_and_wait(id);
    manager->check_health();
    pass(std::chrono::minutes(1));

    // The session's window closes without the operator's stop: the PC is started again.
    close_window("5 - Remote Desktop - RustDesk");
    // This check both notices the closed window and launches the next client, whose id is read
    // below.
    manager->check_health();
    EXPECT_EQ(stored(id).status, ConnectionStatus::reconnecting());
    EXPECT_EQ(stored(id).reconnect_attempts, 1U);
    const std::uint32_t reconnecting = manager->process_ids().at(id);
    ASSERT_TRUE(eventually([&] { return !processes->is_running(reconnecting); }));
    manager->check_health();
    EXPECT_EQ(stored(id).status, connected);
    EXPECT_EQ(copy_titles(), std::vector<std::string>{"5 - Remote Desktop - RustDesk"});

    // Without a copy every try fails at once.
    ScopedVariable fails("HALVORIN_FAKE_CLIENT_EXIT", "1");
    pass(std::chrono::minutes(2));
    // With the copy gone, each launched client finds no owner of the bus name and exits with
    // status 1.
    copy->stop();
    // The earlier reconnect left the count at 1, so the three tries here read 2, 3 and 4. Each
    // check launches one client, which must have ended before the next check can judge it.
    for (std::uint32_t attempt = 1; attempt <= 3; ++attempt) {
        manager->check_health();
        ASSERT_EQ(stored(id).status, ConnectionStatus::reconnecting()) << attempt;
        EXPECT_EQ(stored(id).reconnect_attempts, attempt + 1);
        const std::uint32_t client = manager->process_ids().at(id);
        ASSERT_TRUE(eventually([&] { return !processes->is_running(client); }));
        pass(std::chrono::seconds(10));
    }
    // The third try has failed by now, so this check launches nothing and reports the error.
    manager->check_health();
    EXPECT_EQ(stored(id).status, ConnectionStatus::error("자동 재연결 실패"));
    EXPECT_TRUE(manager->process_ids().empty());
}

} // namespace
} // namespace halvorin
