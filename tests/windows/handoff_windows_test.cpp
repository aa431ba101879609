#include "connection/connection_manager.h"
#include "platform/files.h"
#include "platform/windows/client_windows_windows.h"
#include "platform/windows/processes_windows.h"
#include "support/test_environment.h"
#include "windows_test_support.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace halvorin {
namespace {

using testing::beside_this_program;
using testing::eventually;
using testing::has_ended;
using testing::ScopedVariable;

const ConnectionStatus connected = ConnectionStatus::connected();
const ConnectionStatus disconnected = ConnectionStatus::disconnected();

// The back end with the real window lookups and process control (tools by their stand-ins), and
// the hand-off stand-in as its client. The test moves the manager's clock on.
class WindowsHandoff : public ::testing::Test {
  protected:
    WindowsHandoff() {
        Environment environment = env.environment();
        environment.processes = processes;
        environment.client_windows = seam;
        manager = std::make_unique<ConnectionManager>(environment);
        manager->set_rustdesk_path(path_to_text(client));
    }
    ~WindowsHandoff() override {
        manager.reset();
        if (copy != 0) {
            testing::terminate(copy);
        }
    }

    void start_copy() {
        const auto started = WindowsProcesses().start(client, {});
        ASSERT_TRUE(started);
        copy = *started;
        ASSERT_TRUE(eventually([&] { return seam->running_copy() == copy; }));
    }
    // The stand-in as our own build of the client, which names itself after its file.
    std::filesystem::path own_build() {
        const std::filesystem::path program = own_build_folder.path() / "Halvorin.exe";
        std::filesystem::copy_file(client, program,
                                   std::filesystem::copy_options::overwrite_existing);
        return program;
    }
    std::vector<std::string> copy_titles() {
        std::vector<std::string> titles;
        const auto windows = seam->open_windows(copy);
        for (const ClientWindow& window : windows.value()) {
            titles.push_back(window.title);
        }
        std::ranges::sort(titles);
        return titles;
    }
    // Starts the PC and waits until the client it started has ended.
    void start_and_wait(const std::string& id) {
        ASSERT_TRUE(manager->start_connection(id));
        const std::uint32_t started = manager->process_ids().at(id);
        ASSERT_TRUE(eventually([&] { return has_ended(started); }));
    }
    void close_window(const std::string& title) {
        const auto windows = seam->open_windows(copy).value();
        const auto window = std::ranges::find(windows, title, &ClientWindow::title);
        ASSERT_NE(window, windows.end()) << title;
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

    testing::TestEnvironment env;
    testing::TemporaryFolder own_build_folder;
    std::filesystem::path client = beside_this_program(L"halvorin_handoff_client.exe");
    std::shared_ptr<WindowsProcesses> processes = std::make_shared<WindowsProcesses>(
        beside_this_program(L"tasklist_double.exe"), beside_this_program(L"taskkill_double.exe"));
    std::shared_ptr<WindowsClientWindows> seam = std::make_shared<WindowsClientWindows>();
    std::unique_ptr<ConnectionManager> manager;
    std::uint32_t copy = 0;
    ScopedVariable log{L"HALVORIN_FAKE_CLIENT_LOG", std::nullopt};
    ScopedVariable exit_at_once{L"HALVORIN_FAKE_CLIENT_EXIT", std::nullopt};
    ScopedVariable tool_log{L"HALVORIN_TOOL_LOG", std::nullopt};
    ScopedVariable aliases{L"HALVORIN_FAKE_CLIENT_ALIASES", L"987654321=사무실"};
};

TEST_F(WindowsHandoff, TheCopyIsFoundByItsMainWindowAndOnlyItsSessionWindowsAreListed) {
    EXPECT_EQ(seam->running_copy(), std::nullopt);
    start_copy();
    EXPECT_TRUE(copy_titles().empty()) << "the hidden main window is no session";
    const auto launcher = WindowsProcesses().start(client, {"--connect", "987654321"});
    ASSERT_TRUE(launcher);
    ASSERT_TRUE(eventually([&] { return has_ended(*launcher); }));
    ASSERT_TRUE(eventually([&] { return copy_titles().size() == 1; }));
    EXPECT_EQ(copy_titles(), std::vector<std::string>{"사무실 - Remote Desktop - RustDesk"});

    close_window("사무실 - Remote Desktop - RustDesk");
    EXPECT_EQ(seam->running_copy(), copy) << "the copy lives on";
    EXPECT_EQ(seam->close(0).error(), "no such window");
}

TEST_F(WindowsHandoff, OurOwnBuildsCopyIsFoundByItsTitleAndARustDeskCopyComesFirst) {
    client = own_build();
    manager->set_rustdesk_path(path_to_text(client));
    start_copy();
    const std::string office = manager->add_connection("사무실", "987 654 321", "", false).id;
    start_and_wait(office);
    ASSERT_TRUE(eventually([&] { return copy_titles().size() == 1; }));
    EXPECT_EQ(copy_titles(), std::vector<std::string>{"사무실 - Remote Desktop - Halvorin"});
    manager->check_health();
    pass(std::chrono::minutes(1));
    manager->check_health();
    EXPECT_EQ(stored(office).status, connected);
    EXPECT_EQ(manager->process_ids().at(office), copy);

    const auto rustdesk =
        WindowsProcesses().start(beside_this_program(L"halvorin_handoff_client.exe"), {});
    ASSERT_TRUE(rustdesk);
    EXPECT_TRUE(eventually([&] { return seam->running_copy() == *rustdesk; }));
    testing::terminate(*rustdesk);
    EXPECT_EQ(seam->running_copy(), copy);
}

TEST_F(WindowsHandoff, AHandedOverSessionStaysConnectedWhileItsWindowIsOpen) {
    start_copy();
    const std::string office = manager->add_connection("사무실", "987 654 321", "", false).id;
    start_and_wait(office);
    manager->check_health();
    EXPECT_EQ(stored(office).status, connected);
    EXPECT_EQ(manager->process_ids().at(office), copy);
    pass(std::chrono::minutes(10));
    manager->check_health();
    EXPECT_EQ(stored(office).status, connected);

    close_window("사무실 - Remote Desktop - RustDesk");
    manager->check_health();
    EXPECT_EQ(stored(office).status, disconnected);
    EXPECT_EQ(stored(office).reconnect_attempts, 1U);
    EXPECT_FALSE(has_ended(copy));
}

TEST_F(WindowsHandoff, TheCopyEndingDropsEverySessionItHeld) {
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

    testing::terminate(copy);
    manager->check_health();
    EXPECT_EQ(stored(a).status, disconnected);
    EXPECT_EQ(stored(b).status, disconnected);
}

TEST_F(WindowsHandoff, StoppingClosesOnlyThatSessionsWindow) {
    start_copy();
    const std::string a = manager->add_connection("a", "1", std::nullopt, false).id;
    const std::string b = manager->add_connection("b", "2", std::nullopt, false).id;
    start_and_wait(a);
    start_and_wait(b);
    ASSERT_TRUE(manager->start_file_transfer(a));
    ASSERT_TRUE(eventually([&] { return copy_titles().size() == 3; }));
    manager->check_health();

    EXPECT_EQ(manager->stop_connection(a)->status, disconnected);
    ASSERT_TRUE(eventually([&] { return copy_titles().size() == 2; }));
    EXPECT_EQ(copy_titles(), (std::vector<std::string>{"1 - File Transfer - RustDesk",
                                                       "2 - Remote Desktop - RustDesk"}));
    EXPECT_FALSE(has_ended(copy));
}

TEST_F(WindowsHandoff, AStartWithNoCopyThatEndsAtOnceIsAnErrorAndAutoReconnectHasItsCap) {
    exit_at_once.set(L"1");
    const std::string id = manager->add_connection("pc", "5", std::nullopt, true).id;
    start_and_wait(id);
    manager->check_health();
    // The client's handle, kept after its end, tells how it ended.
    EXPECT_EQ(
        stored(id).status,
        ConnectionStatus::error("Failed to launch: the client ended at once with exit status 1"));

    exit_at_once.set(std::nullopt);
    start_copy();
    start_and_wait(id);
    manager->check_health();
    pass(std::chrono::minutes(1));
    ASSERT_EQ(stored(id).status, connected);
    exit_at_once.set(L"1");
    testing::terminate(copy);
    for (std::uint32_t attempt = 1; attempt <= 3; ++attempt) {
        manager->check_health();
        ASSERT_EQ(stored(id).status, ConnectionStatus::reconnecting()) << attempt;
        EXPECT_EQ(stored(id).reconnect_attempts, attempt);
        const std::uint32_t started = manager->process_ids().at(id);
        ASSERT_TRUE(eventually([&] { return has_ended(started); }));
        pass(std::chrono::seconds(10));
    }
    manager->check_health();
    EXPECT_EQ(stored(id).status, ConnectionStatus::error("자동 재연결 실패"));
}

} // namespace
} // namespace halvorin
