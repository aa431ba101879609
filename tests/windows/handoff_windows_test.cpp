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
        // The manager and the tests look through the same seam, so a title a test waits for comes
        // from the same lookup that the manager uses.
        environment.client_windows = seam;
        manager = std::make_unique<ConnectionManager>(environment);
        manager->set_rustdesk_path(path_to_text(client));
    }
    ~WindowsHandoff() override {
        // The manager goes first, so none is left to see the copy end and react to it.
        manager.reset();
        if (copy != 0) {
            testing::terminate(copy);
        }
    }

    void start_copy() {
        const auto started = WindowsProcesses().start(client, {});
        ASSERT_TRUE(started);
        copy = *started;
        // A process id exists before the window does. A launcher started in between would find no
        // copy, so wait for the lookup itself to report this process.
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
        // The order in which windows are listed is not part of what is tested; sorting lets the
        // tests compare whole lists, with "1 - File Transfer..." before "2 - Remote Desktop...".
        std::ranges::sort(titles);
        return titles;
    }
    // Starts the PC and waits until the client it started has ended.
    void start_and_wait(const std::string& id) {
        // Needs a running copy or HALVORIN_FAKE_CLIENT_EXIT; otherwise the client stays on as the
        // copy and the wait fails. The copy opens the session window before it answers the
        // launcher, so after a hand-over the window exists by the time the launcher has ended.
        ASSERT_TRUE(manager->start_connection(id));
        // Read the id before the next check_health, which can replace the launcher's id with the
        // copy's.
        const std::uint32_t started = manager->process_ids().at(id);
        ASSERT_TRUE(eventually([&] { return has_ended(started); }));
    }
    void close_window(const std::string& title) {
        const auto windows = seam->open_windows(copy).value();
        const auto window = std::ranges::find(windows, title, &ClientWindow::title);
        ASSERT_NE(window, windows.end()) << title;
        ASSERT_TRUE(seam->close(window->handle));
        // Wait until the title is gone, so that a check_health that follows cannot still find the
        // window. In a tabbed window the title names the active tab alone, yet closing it ends the
        // other tabs too.
        ASSERT_TRUE(eventually([&] {
            const auto titles = copy_titles();
            return std::ranges::find(titles, title) == titles.end();
        }));
    }
    // The operator picks another tab in the copy's windows.
    void show_tab(const std::wstring& rustdesk_id) {
        const HWND main = ::FindWindowW(L"FLUTTER_RUNNER_WIN32_WINDOW", L"RustDesk");
        ASSERT_NE(main, nullptr);
        std::wstring text = rustdesk_id;
        COPYDATASTRUCT data{0x54414253, static_cast<DWORD>(text.size() * sizeof(wchar_t)),
                            text.data()};
        DWORD_PTR answer = 0;
        // The call returns after the copy has handled the message, so the new title can be checked
        // at once, without waiting.
        ASSERT_NE(::SendMessageTimeoutW(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                        SMTO_ABORTIFHUNG, 5000, &answer),
                  0);
    }
    // No real time passes: ten minutes for the manager cost the test nothing.
    void pass(std::chrono::milliseconds time) { env.clock->steady_time += time; }
    const PcConnection& stored(const std::string& id) {
        return manager->connections_by_id().at(id);
    }

    testing::TestEnvironment env;
    // The destructor's body ends the copy before this member is destroyed; Windows does not delete
    // the file of a running program.
    testing::TemporaryFolder own_build_folder;
    // A test that changes this must also call set_rustdesk_path, or the manager goes on starting
    // the earlier program.
    std::filesystem::path client = beside_this_program(L"halvorin_handoff_client.exe");
    std::shared_ptr<WindowsProcesses> processes = std::make_shared<WindowsProcesses>(
        beside_this_program(L"tasklist_double.exe"), beside_this_program(L"taskkill_double.exe"));
    std::shared_ptr<WindowsClientWindows> seam = std::make_shared<WindowsClientWindows>();
    std::unique_ptr<ConnectionManager> manager;
    // The process that the helpers inspect and the destructor ends; 0 means none. When another
    // process takes over as the copy, store its id here or it outlives the test.
    std::uint32_t copy = 0;
    ScopedVariable log{L"HALVORIN_FAKE_CLIENT_LOG", std::nullopt};
    ScopedVariable exit_at_once{L"HALVORIN_FAKE_CLIENT_EXIT", std::nullopt};
    ScopedVariable tool_log{L"HALVORIN_TOOL_LOG", std::nullopt};
    // Gives ID 987654321 the label "사무실", so its window is titled "사무실 - Remote Desktop -
    // RustDesk". An ID without an alias is its own label.
    ScopedVariable aliases{L"HALVORIN_FAKE_CLIENT_ALIASES", L"987654321=사무실"};
    ScopedVariable tabs{L"HALVORIN_FAKE_CLIENT_TABS", std::nullopt};
    ScopedVariable hosts{L"HALVORIN_FAKE_CLIENT_HOSTS", std::nullopt};
};

TEST_F(WindowsHandoff, TheCopyIsFoundByItsMainWindowAndOnlyItsSessionWindowsAreListed) {
    EXPECT_EQ(seam->running_copy(), std::nullopt);
    start_copy();
    EXPECT_TRUE(copy_titles().empty()) << "the hidden main window is no session";
    // Started past the manager, to test the window lookup alone.
    const auto launcher = WindowsProcesses().start(client, {"--connect", "987654321"});
    ASSERT_TRUE(launcher);
    ASSERT_TRUE(eventually([&] { return has_ended(*launcher); }));
    ASSERT_TRUE(eventually([&] { return copy_titles().size() == 1; }));
    EXPECT_EQ(copy_titles(), std::vector<std::string>{"사무실 - Remote Desktop - RustDesk"});

    // File transfers are tabs, but no file-transfer window is open yet, so this one gets a window
    // of its own beside the remote session.
    ASSERT_TRUE(WindowsProcesses().start(client, {"--file-transfer", "7"}));
    ASSERT_TRUE(eventually([&] { return copy_titles().size() == 2; }));
    close_window("사무실 - Remote Desktop - RustDesk");
    EXPECT_EQ(seam->running_copy(), copy) << "the copy lives on while a window is shown";
    EXPECT_EQ(seam->close(0).error(), "no such window");
    close_window("7 - File Transfer - RustDesk");
    EXPECT_TRUE(eventually([&] { return has_ended(copy); })) << "and ends with none shown";
}

TEST_F(WindowsHandoff, OurOwnBuildsCopyIsFoundByItsTitleAndARustDeskCopyComesFirst) {
    client = own_build();
    manager->set_rustdesk_path(path_to_text(client));
    start_copy();
    // The alias is listed for 987654321 without spaces, so the title expected below also shows
    // that the client got the ID with its spaces removed.
    const std::string office = manager->add_connection("사무실", "987 654 321", "", false).id;
    start_and_wait(office);
    ASSERT_TRUE(eventually([&] { return copy_titles().size() == 1; }));
    EXPECT_EQ(copy_titles(), std::vector<std::string>{"사무실 - Remote Desktop - Halvorin"});
    manager->check_health();
    pass(std::chrono::minutes(1));
    manager->check_health();
    EXPECT_EQ(stored(office).status, connected);
    EXPECT_EQ(manager->process_ids().at(office), copy);

    // The differing titles let both copies run side by side. This one is not stored in `copy`, so
    // the test ends it itself, after which the lookup must return to our own build.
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
    // The drop is counted even for a PC added without auto-connect, which stays disconnected.
    EXPECT_EQ(stored(office).reconnect_attempts, 1U);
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

    // Both sessions have windows in this one process, so a single check has to notice the loss of
    // both.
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
    // A second window for the same ID 1: stopping the remote session must tell the two apart by
    // more than the ID.
    ASSERT_TRUE(manager->start_file_transfer(a));
    ASSERT_TRUE(eventually([&] { return copy_titles().size() == 3; }));
    manager->check_health();

    EXPECT_EQ(manager->stop_connection(a)->status, disconnected);
    ASSERT_TRUE(eventually([&] { return copy_titles().size() == 2; }));
    EXPECT_EQ(copy_titles(), (std::vector<std::string>{"1 - File Transfer - RustDesk",
                                                       "2 - Remote Desktop - RustDesk"}));
    EXPECT_FALSE(has_ended(copy));
}

TEST_F(WindowsHandoff, TabsKeepEveryPcConnectedAndTheOperatorsCloseEndsThemForGood) {
    // The copy reads the tab and host variables from its own environment when it opens a session,
    // so setting them after start_copy would have no effect on it.
    tabs.set(L"1");
    hosts.set(L"111=DESKTOP-A;222=DESKTOP-B");
    start_copy();
    const std::string a = manager->add_connection("a", "111", std::nullopt, true).id;
    const std::string b = manager->add_connection("b", "222", std::nullopt, true).id;
    start_and_wait(a);
    ASSERT_TRUE(eventually([&] { return copy_titles().size() == 1; }));
    // This check runs while the title still names 111. Once the second tab opens, the title names
    // 222 and no window shows the first ID.
    manager->check_health();
    start_and_wait(b);
    ASSERT_TRUE(eventually([&] {
        return copy_titles() ==
               std::vector<std::string>{"222@DESKTOP-B - Remote Desktop - RustDesk"};
    }));
    manager->check_health();
    show_tab(L"111");
    EXPECT_EQ(copy_titles(), std::vector<std::string>{"111@DESKTOP-A - Remote Desktop - RustDesk"});
    // Six checks ten seconds apart cover a minute in which no title names 222, and its PC must
    // still count as connected.
    for (int tick = 0; tick < 6; ++tick) {
        pass(std::chrono::seconds(10));
        manager->check_health();
    }
    EXPECT_EQ(stored(a).status, connected);
    EXPECT_EQ(stored(b).status, connected);

    // One WM_CLOSE removes the window with both tabs, and with none left the copy exits with
    // status 0. That sets it apart from a killed copy: these PCs have auto-connect and still must
    // not be started again.
    close_window("111@DESKTOP-A - Remote Desktop - RustDesk");
    ASSERT_TRUE(eventually([&] { return has_ended(copy); }));
    manager->check_health();
    EXPECT_EQ(stored(a).status, disconnected);
    EXPECT_EQ(stored(b).status, disconnected);
    EXPECT_TRUE(manager->process_ids().empty()) << "nothing is started again";
}

TEST_F(WindowsHandoff, StoppingATabLeavesTheWindowThatOtherTabsShare) {
    tabs.set(L"1");
    start_copy();
    const std::string a = manager->add_connection("a", "111", std::nullopt, false).id;
    const std::string b = manager->add_connection("b", "222", std::nullopt, false).id;
    start_and_wait(a);
    ASSERT_TRUE(eventually([&] { return copy_titles().size() == 1; }));
    manager->check_health();
    start_and_wait(b);
    ASSERT_TRUE(eventually([&] {
        return copy_titles() == std::vector<std::string>{"222 - Remote Desktop - RustDesk"};
    }));
    manager->check_health();
    pass(std::chrono::minutes(1));
    manager->check_health();

    // The shared window now shows 222, and closing it would end that session too. The manager
    // therefore leaves it open and reports the stopped PC's tab as left behind.
    EXPECT_EQ(manager->stop_connection(a)->status, disconnected);
    EXPECT_TRUE(manager->tab_left_open(a));
    pass(std::chrono::seconds(10));
    manager->check_health();
    EXPECT_EQ(stored(b).status, connected);
    EXPECT_FALSE(has_ended(copy));

    // No connected PC uses the window any more, so this stop closes it, and the copy ends with its
    // last window.
    EXPECT_EQ(manager->stop_connection(b)->status, disconnected);
    EXPECT_FALSE(manager->tab_left_open(b));
    EXPECT_TRUE(eventually([&] { return has_ended(copy); }));
}

TEST_F(WindowsHandoff, AKilledCopyStartsItsAutoConnectPcsAgain) {
    start_copy();
    const std::string a = manager->add_connection("a", "111", std::nullopt, true).id;
    const std::string manual = manager->add_connection("manual", "333", std::nullopt, false).id;
    start_and_wait(a);
    start_and_wait(manual);
    manager->check_health();
    pass(std::chrono::minutes(1));
    manager->check_health();
    ASSERT_EQ(stored(a).status, connected);
    ASSERT_EQ(stored(manual).status, connected);

    testing::terminate(copy); // its exit code says it did not end by itself
    manager->check_health();
    EXPECT_EQ(stored(a).status, ConnectionStatus::reconnecting());
    EXPECT_EQ(stored(manual).status, disconnected);
    // The restarted client finds no main window and no exit status set, so it becomes the new copy
    // and keeps this process id.
    const std::uint32_t again = manager->process_ids().at(a);
    ASSERT_TRUE(eventually([&] { return seam->running_copy() == again; }));
    pass(std::chrono::seconds(10));
    manager->check_health();
    EXPECT_EQ(stored(a).status, connected);
    copy = again;
}

TEST_F(WindowsHandoff, AStartWithNoCopyThatEndsAtOnceIsAnErrorAndAutoReconnectHasItsCap) {
    // With no copy to take the session, the client exits with this number, which the error text
    // below repeats.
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
    // Set before the kill, so that the clients started by the reconnects inherit it: each finds no
    // copy and exits with 1.
    exit_at_once.set(L"1");
    testing::terminate(copy);
    // Each check finds the previous client ended and starts the next, counting 1, 2, 3. Waiting
    // for its end and moving the clock ten seconds prepares the following check; the fourth, after
    // the loop, gives up with an error.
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
