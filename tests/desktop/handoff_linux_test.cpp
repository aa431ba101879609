#include "connection/connection_manager.h"
#include "desktop/private_desktop.h"
#include "platform/linux/client_windows_linux.h"
#include "platform/linux/processes_linux.h"
#include "support/test_environment.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <thread>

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

    void start_copy() {
        copy = Child::start({HALVORIN_HANDOFF_CLIENT_PATH});
        ASSERT_TRUE(copy);
        ASSERT_TRUE(eventually(
            [&] { return seam->running_copy() == static_cast<std::uint32_t>(copy->pid()); }));
    }
    std::uint32_t copy_pid() const { return static_cast<std::uint32_t>(copy->pid()); }
    std::vector<std::string> copy_titles() {
        std::vector<std::string> titles;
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
        const std::uint32_t client = manager->process_ids().at(id);
        ASSERT_TRUE(eventually([&] { return !processes->is_running(client); }));
    }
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
    // The operator picks another tab in the copy's windows.
    void show_tab(const std::string& rustdesk_id) {
        GError* error = nullptr;
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        ASSERT_NE(bus, nullptr) << error->message;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.rustdesk.rustdesk", "/com/halvorin/StandIn", "com.halvorin.StandIn",
            "ShowTab", g_variant_new("(s)", rustdesk_id.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
            5000, nullptr, &error);
        EXPECT_NE(reply, nullptr) << (error != nullptr ? error->message : "");
        if (reply != nullptr) {
            g_variant_unref(reply);
        }
        if (error != nullptr) {
            g_error_free(error);
        }
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    // Our own client took the bus name: it is the copy that later clients hand over to.
    std::uint32_t start_as_copy(const std::string& id) {
        EXPECT_TRUE(manager->start_connection(id));
        const std::uint32_t client = manager->process_ids().at(id);
        EXPECT_TRUE(eventually([&] { return seam->running_copy() == client; }));
        return client;
    }
    std::vector<std::string> titles_of(std::uint32_t pid) {
        std::vector<std::string> titles;
        for (const ClientWindow& window :
             seam->open_windows(pid).value_or(std::vector<ClientWindow>{})) {
            titles.push_back(window.title);
        }
        std::ranges::sort(titles);
        return titles;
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
    ScopedVariable log{"HALVORIN_FAKE_CLIENT_LOG", nullptr};
    ScopedVariable exit_at_once{"HALVORIN_FAKE_CLIENT_EXIT", nullptr};
    ScopedVariable aliases{"HALVORIN_FAKE_CLIENT_ALIASES", "987654321=사무실"};
    ScopedVariable tabs{"HALVORIN_FAKE_CLIENT_TABS", nullptr};
    ScopedVariable app{"HALVORIN_FAKE_CLIENT_APP", nullptr};
    ScopedVariable hosts{"HALVORIN_FAKE_CLIENT_HOSTS", nullptr};
};

TEST_F(HandoffSessions, AHandedOverSessionStaysConnectedWhileItsWindowIsOpen) {
    start_copy();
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
    EXPECT_EQ(copy->wait(), 0) << "with no window shown the copy ends";
    manager->check_health();
    EXPECT_EQ(stored(office).status, disconnected);
    EXPECT_EQ(stored(office).reconnect_attempts, 1U);
}

TEST_F(HandoffSessions, ASessionIsFoundUnderTheAliasTheClientsPeerSettingsHold) {
    testing::write_text(*env.folders->roaming / "rustdesk" / "peers" / "555.toml",
                        "[options]\nalias = '지점 서버'\n");
    ScopedVariable alias("HALVORIN_FAKE_CLIENT_ALIASES", "555=지점 서버");
    ScopedVariable host_names("HALVORIN_FAKE_CLIENT_HOSTS", "555=BRANCH-PC");
    start_copy();
    const std::string branch = manager->add_connection("본사 3층", "555", std::nullopt, true).id;
    start_and_wait(branch);
    manager->check_health();
    pass(std::chrono::minutes(1));
    manager->check_health();
    EXPECT_EQ(copy_titles(),
              std::vector<std::string>{"지점 서버@BRANCH-PC - Remote Desktop - RustDesk"});
    EXPECT_EQ(stored(branch).status, connected);
    EXPECT_EQ(manager->process_ids().at(branch), copy_pid());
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

TEST_F(HandoffSessions, TabsKeepEveryPcConnectedAndTheOperatorsCloseEndsThemForGood) {
    ScopedVariable in_tabs("HALVORIN_FAKE_CLIENT_TABS", "1");
    ScopedVariable own_build("HALVORIN_FAKE_CLIENT_APP", "Halvorin");
    ScopedVariable host_names("HALVORIN_FAKE_CLIENT_HOSTS", "111=DESKTOP-A;222=DESKTOP-B");
    const std::string a = manager->add_connection("a", "111", std::nullopt, true).id;
    const std::string b = manager->add_connection("b", "222", std::nullopt, true).id;
    const std::uint32_t own = start_as_copy(a);
    manager->check_health();
    start_and_wait(b);
    manager->check_health();
    EXPECT_EQ(titles_of(own),
              std::vector<std::string>{"222@DESKTOP-B - Remote Desktop - Halvorin"});
    show_tab("111");
    ASSERT_TRUE(eventually([&] {
        return titles_of(own) ==
               std::vector<std::string>{"111@DESKTOP-A - Remote Desktop - Halvorin"};
    }));
    for (int tick = 0; tick < 6; ++tick) {
        pass(std::chrono::seconds(10));
        manager->check_health();
    }
    EXPECT_EQ(stored(a).status, connected);
    EXPECT_EQ(stored(b).status, connected);
    EXPECT_EQ(manager->process_ids().at(b), own);

    // The operator closes the window with both tabs; the copy, which is ours, ends with it.
    const auto windows = seam->open_windows(own);
    ASSERT_TRUE(windows && windows->size() == 1U);
    ASSERT_TRUE(seam->close(windows->front().handle));
    ASSERT_TRUE(eventually([&] { return !processes->is_running(own); }));
    manager->check_health();
    EXPECT_EQ(stored(a).status, disconnected);
    EXPECT_EQ(stored(b).status, disconnected);
    EXPECT_TRUE(manager->process_ids().empty()) << "nothing is started again";
}

TEST_F(HandoffSessions, StoppingATabLeavesTheWindowThatOtherTabsShare) {
    ScopedVariable in_tabs("HALVORIN_FAKE_CLIENT_TABS", "1");
    const std::string a = manager->add_connection("a", "111", std::nullopt, false).id;
    const std::string b = manager->add_connection("b", "222", std::nullopt, false).id;
    const std::uint32_t own = start_as_copy(a);
    manager->check_health();
    start_and_wait(b);
    manager->check_health();
    pass(std::chrono::minutes(1));
    manager->check_health();

    EXPECT_EQ(manager->stop_connection(a)->status, disconnected);
    EXPECT_TRUE(manager->tab_left_open(a));
    EXPECT_EQ(titles_of(own), std::vector<std::string>{"222 - Remote Desktop - RustDesk"});
    pass(std::chrono::seconds(10));
    manager->check_health();
    EXPECT_EQ(stored(b).status, connected);
    EXPECT_TRUE(processes->is_running(own));

    // b's is the last of our sessions there: its stop closes the window, and the copy ends.
    EXPECT_EQ(manager->stop_connection(b)->status, disconnected);
    EXPECT_FALSE(manager->tab_left_open(b));
    EXPECT_TRUE(eventually([&] { return !processes->is_running(own); }));
}

TEST_F(HandoffSessions, AKilledCopyStartsItsAutoConnectPcsAgainAndGivesUpAfterThreeFailedTries) {
    const std::string a = manager->add_connection("a", "111", std::nullopt, true).id;
    const std::string b = manager->add_connection("b", "222", std::nullopt, true).id;
    const std::string manual = manager->add_connection("manual", "333", std::nullopt, false).id;
    const std::uint32_t own = start_as_copy(a);
    manager->check_health();
    start_and_wait(b);
    start_and_wait(manual);
    manager->check_health();
    pass(std::chrono::minutes(1));
    manager->check_health();
    ASSERT_EQ(titles_of(own).size(), 3U);

    ASSERT_EQ(::kill(static_cast<pid_t>(own), SIGKILL), 0); // the copy crashes
    ASSERT_TRUE(eventually([&] { return !processes->is_running(own); }));
    manager->check_health();
    EXPECT_EQ(stored(a).status, ConnectionStatus::reconnecting());
    EXPECT_EQ(stored(b).status, ConnectionStatus::reconnecting());
    EXPECT_EQ(stored(manual).status, disconnected);
    EXPECT_EQ(stored(manual).reconnect_attempts, 1U);

    // The two tries race for the copy's place; the loser's try fails and is made again, or
    // hands over to the winner.
    const auto both_in_copy = [&] {
        const auto copy_now = seam->running_copy();
        const auto pids = manager->process_ids();
        return copy_now && pids.contains(a) && pids.contains(b) && pids.at(a) == *copy_now &&
               pids.at(b) == *copy_now;
    };
    for (int tick = 0; tick < 20 && !both_in_copy(); ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pass(std::chrono::seconds(10));
        manager->check_health();
    }
    ASSERT_TRUE(both_in_copy());
    EXPECT_EQ(stored(a).status, connected);
    EXPECT_EQ(stored(b).status, connected);
    const auto copy_now = seam->running_copy();

    // Without a copy every try fails at once.
    ScopedVariable fails("HALVORIN_FAKE_CLIENT_EXIT", "1");
    ASSERT_TRUE(manager->stop_connection(b));
    pass(std::chrono::minutes(2));
    manager->check_health();
    ASSERT_EQ(::kill(static_cast<pid_t>(*copy_now), SIGKILL), 0);
    ASSERT_TRUE(eventually([&] { return !processes->is_running(*copy_now); }));
    for (int attempt = 0; attempt < 3; ++attempt) {
        manager->check_health();
        ASSERT_EQ(stored(a).status, ConnectionStatus::reconnecting()) << attempt;
        const std::uint32_t client = manager->process_ids().at(a);
        ASSERT_TRUE(eventually([&] { return !processes->is_running(client); }));
        pass(std::chrono::seconds(10));
    }
    manager->check_health();
    EXPECT_EQ(stored(a).status, ConnectionStatus::error("자동 재연결 실패"));
    EXPECT_TRUE(manager->process_ids().empty());
}

} // namespace
} // namespace halvorin
