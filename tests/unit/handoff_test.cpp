#include "connection/session_tracking.h"
#include "unit/handoff_fixture.h"

#include <gtest/gtest.h>

namespace halvorin {
namespace {

using testing::HandoffFixture;
using StatusKind = ConnectionStatus::Kind;

TEST(SessionWindowTitles, NameThePcByItsIdNameOrAliasWithTheHostAndTheClientsAppName) {
    PcConnection office;
    office.name = "사무실";
    office.rustdesk_id = "123 456 789";
    const std::vector<std::string> rustdesk{"RustDesk"};
    const std::vector<std::string> own_build{"Halvorin"};
    const std::vector<std::string> either = client_app_names("/opt/clients/client");
    const std::vector<std::string> alias{"본사 서버"};
    const std::vector<std::string> none;
    const struct {
        const char* title;
        const std::vector<std::string>& apps;
        const std::vector<std::string>& aliases;
        bool matches;
    } cases[] = {
        {"123456789 - Remote Desktop - RustDesk", rustdesk, none, true},
        {"123 456 789 - Remote Desktop - RustDesk", rustdesk, none, true},
        {"사무실 - Remote Desktop - RustDesk", rustdesk, none, true},
        {"123456789@DESKTOP-7 - Remote Desktop - RustDesk", rustdesk, none, true},
        {"사무실@DESKTOP-7 - Remote Desktop - RustDesk", rustdesk, none, true},
        {"본사 서버 - Remote Desktop - RustDesk", rustdesk, alias, true},
        {"본사 서버@DESKTOP-7 - Remote Desktop - RustDesk", rustdesk, alias, true},
        {"본사 서버 - Remote Desktop - RustDesk", rustdesk, none, false},
        {"123456789 - Remote Desktop - Halvorin", own_build, none, true},
        {"123456789 - Remote Desktop - Halvorin", rustdesk, none, false},
        {"123456789 - Remote Desktop - RustDesk", own_build, none, false},
        {"123456789 - Remote Desktop - Halvorin", either, none, true},
        {"123456789 - Remote Desktop - RustDesk", either, none, true},
        {"123456789@ - Remote Desktop - RustDesk", rustdesk, none, false},
        {"123456789DESKTOP - Remote Desktop - RustDesk", rustdesk, none, false},
        {"123456789 - File Transfer - RustDesk", rustdesk, none, false},
        {"사무실 - File Transfer - Halvorin", own_build, none, false},
        {"RustDesk", rustdesk, none, false},
        {"1234567890 - Remote Desktop - RustDesk", rustdesk, none, false},
        {"사무실2 - Remote Desktop - RustDesk", rustdesk, none, false},
        {" - Remote Desktop - RustDesk", rustdesk, none, false},
        {"123456789 - Remote Desktop - RustDesk (2)", rustdesk, none, false},
    };
    for (const auto& c : cases) {
        const auto label = remote_desktop_label(c.title, c.apps);
        EXPECT_EQ(label && label_names_pc(*label, office, c.aliases), c.matches) << c.title;
    }
    // A record without a name or ID never matches an empty label.
    EXPECT_FALSE(label_names_pc("", PcConnection{}, none));
    EXPECT_EQ(client_app_names("/opt/halvorin/halvorin"), own_build);
    EXPECT_EQ(client_app_names("/usr/bin/rustdesk"), rustdesk);
}

TEST_F(HandoffFixture, AHandedOverSessionStaysConnectedWhileItsWindowIsOpen) {
    run_copy();
    const std::string id = add("사무실", "123 456 789");
    const std::uint64_t window = start_handed_over(id, "123456789");
    pass(std::chrono::seconds(10));
    manager->check_health();
    EXPECT_EQ(stored(id).status, ConnectionStatus::connected());
    EXPECT_EQ(pid_of(id), copy_pid) << "the session is tied to the copy";

    pass(std::chrono::minutes(5));
    manager->check_health();
    EXPECT_EQ(stored(id).status, ConnectionStatus::connected());
    EXPECT_EQ(stored(id).reconnect_attempts, 0U);
    // A second start finds the session alive in the copy and starts nothing.
    const auto starts = env.processes->starts.size();
    ASSERT_TRUE(manager->start_connection(id));
    EXPECT_EQ(env.processes->starts.size(), starts);

    close_window(window); // the operator closes the session's window
    manager->check_health();
    EXPECT_EQ(stored(id).status, ConnectionStatus::disconnected());
    EXPECT_EQ(stored(id).reconnect_attempts, 1U);
    EXPECT_TRUE(manager->process_ids().empty());
    EXPECT_TRUE(env.processes->kills.empty()) << "the copy is never killed";
}

TEST_F(HandoffFixture, TheWindowIsLookedForOnlyOnceTheStartHasSettled) {
    run_copy();
    const std::string id = add("pc", "1");
    ASSERT_TRUE(manager->start_connection(id));
    env.processes->exits(pid_of(id), 0);
    manager->check_health(); // the window is not open yet
    EXPECT_EQ(stored(id).status, ConnectionStatus::connected());
    pass(start_grace - std::chrono::milliseconds(1));
    manager->check_health();
    EXPECT_EQ(stored(id).status, ConnectionStatus::connected());
    pass(std::chrono::milliseconds(1));
    manager->check_health(); // it never opened
    EXPECT_EQ(stored(id).status, ConnectionStatus::disconnected());
}

TEST_F(HandoffFixture, TheCopyEndingDropsEverySessionItHeld) {
    run_copy();
    const std::string a = add("a", "1");
    const std::string b = add("b", "2");
    const std::string own = add("own", "3");
    start_handed_over(a, "1");
    start_handed_over(b, "b");
    pass(std::chrono::seconds(5));
    manager->check_health();
    ASSERT_TRUE(manager->start_connection(own)); // a client of its own that keeps running
    pass(std::chrono::minutes(1));
    manager->check_health();
    ASSERT_EQ(stored(a).status, ConnectionStatus::connected());
    ASSERT_EQ(stored(b).status, ConnectionStatus::connected());

    end_copy();
    manager->check_health();
    EXPECT_EQ(stored(a).status, ConnectionStatus::disconnected());
    EXPECT_EQ(stored(b).status, ConnectionStatus::disconnected());
    EXPECT_EQ(stored(own).status, ConnectionStatus::connected());
    EXPECT_EQ(manager->process_ids().size(), 1U);
}

TEST_F(HandoffFixture, StoppingClosesOnlyThatSessionsWindowAndNeverKillsTheCopy) {
    run_copy();
    const std::string a = add("a", "1");
    const std::string b = add("b", "2");
    const std::uint64_t a_window = start_handed_over(a, "1");
    env.client_windows->open(copy_pid, "1 - File Transfer - RustDesk");
    start_handed_over(b, "2");
    // Stopped before any check noticed the hand-off.
    EXPECT_EQ(manager->stop_connection(a)->status, ConnectionStatus::disconnected());
    EXPECT_EQ(env.client_windows->closed, std::vector<std::uint64_t>{a_window});
    EXPECT_EQ(env.client_windows->titles(copy_pid),
              (std::vector<std::string>{"RustDesk", "1 - File Transfer - RustDesk",
                                        "2 - Remote Desktop - RustDesk"}));
    EXPECT_TRUE(env.processes->kills.empty());

    pass(std::chrono::minutes(1));
    manager->check_health();
    EXPECT_EQ(stored(b).status, ConnectionStatus::connected());
    manager.reset(); // the shutdown ends b's session the same way
    EXPECT_EQ(env.client_windows->titles(copy_pid),
              (std::vector<std::string>{"RustDesk", "1 - File Transfer - RustDesk"}));
    EXPECT_TRUE(env.processes->kills.empty());
    EXPECT_TRUE(env.processes->running[copy_pid]);
}

TEST_F(HandoffFixture, WithoutAWindowListAStopOnlyMarksThePc) {
    run_copy();
    env.client_windows->windows.erase(copy_pid); // Wayland: the copy's windows are not ours to see
    const std::string id = add("pc", "1");
    ASSERT_TRUE(manager->start_connection(id));
    env.processes->exits(pid_of(id), 0);
    pass(std::chrono::seconds(10));
    manager->check_health();
    pass(std::chrono::minutes(10));
    manager->check_health();
    ASSERT_EQ(stored(id).status, ConnectionStatus::connected()) << "status 0 with a copy running";
    EXPECT_EQ(manager->stop_connection(id)->status, ConnectionStatus::disconnected());
    EXPECT_TRUE(env.client_windows->closed.empty());
    EXPECT_TRUE(env.processes->kills.empty());
}

TEST_F(HandoffFixture, AClientThatEndsAtOnceIsJudgedByHowItEndedAndWhetherACopyRuns) {
    const std::string failed = "Failed to launch: the client ended at once";
    struct Case {
        const char* what;
        bool copy;
        bool windows_listable;
        ProcessEnd end;
        ConnectionStatus status;
        std::uint32_t attempts;
    };
    const Case cases[] = {
        {"no copy, status 1",
         false,
         true,
         {ProcessEnd::Kind::Exited, 1},
         ConnectionStatus::error(failed + " with exit status 1"),
         0},
        {"no copy, status 0",
         false,
         true,
         {ProcessEnd::Kind::Exited, 0},
         ConnectionStatus::error(failed),
         0},
        {"no copy, end not known", false, true, {}, ConnectionStatus::error(failed), 0},
        {"a copy, status 1",
         true,
         true,
         {ProcessEnd::Kind::Exited, 1},
         ConnectionStatus::error(failed + " with exit status 1"),
         0},
        {"a copy without a window list, status 0",
         true,
         false,
         {ProcessEnd::Kind::Exited, 0},
         ConnectionStatus::connected(),
         0},
        {"killed",
         false,
         true,
         {ProcessEnd::Kind::Signalled, 9},
         ConnectionStatus::disconnected(),
         1},
        {"killed, a copy",
         true,
         true,
         {ProcessEnd::Kind::Signalled, 15},
         ConnectionStatus::disconnected(),
         1},
    };
    for (const Case& c : cases) {
        end_copy();
        if (c.copy) {
            run_copy();
            if (!c.windows_listable) {
                env.client_windows->windows.erase(copy_pid);
            }
        }
        const std::string id = add("pc", "1");
        ASSERT_TRUE(manager->start_connection(id));
        const std::uint32_t pid = pid_of(id);
        env.processes->running[pid] = false;
        env.processes->ends[pid] = c.end;
        pass(std::chrono::seconds(10));
        manager->check_health();
        EXPECT_EQ(stored(id).status, c.status) << c.what;
        EXPECT_EQ(stored(id).reconnect_attempts, c.attempts) << c.what;
        ASSERT_TRUE(manager->remove_connection(id));
    }
}

TEST_F(HandoffFixture, AClientThatEndsAfterTheGraceIsADropEvenWithACopyRunning) {
    run_copy();
    const std::string id = add("pc", "1");
    ASSERT_TRUE(manager->start_connection(id));
    pass(start_grace);
    manager->check_health();
    env.processes->exits(pid_of(id), 0);
    manager->check_health();
    EXPECT_EQ(stored(id).status, ConnectionStatus::disconnected());
    EXPECT_EQ(stored(id).reconnect_attempts, 1U);
}

TEST_F(HandoffFixture, OurOwnClientThatBecameTheCopyIsJudgedByItsWindowAndNeverKilled) {
    const std::string first = add("first", "1");
    const std::string second = add("second", "2");
    ASSERT_TRUE(manager->start_connection(first));
    const std::uint32_t own = pid_of(first);
    // The first client took the bus name and shows the session itself.
    env.client_windows->copy = own;
    const std::uint64_t window = env.client_windows->open(own, "1 - Remote Desktop - RustDesk");
    ASSERT_TRUE(manager->start_connection(second));
    env.processes->exits(pid_of(second), 0);
    env.client_windows->open(own, "2 - Remote Desktop - RustDesk");
    pass(std::chrono::minutes(1));
    manager->check_health();
    EXPECT_EQ(pid_of(second), own);

    EXPECT_EQ(manager->stop_connection(second)->status, ConnectionStatus::disconnected());
    EXPECT_TRUE(env.processes->kills.empty());
    EXPECT_EQ(env.client_windows->titles(own),
              std::vector<std::string>{"1 - Remote Desktop - RustDesk"});
    close_window(window);
    manager->check_health();
    EXPECT_EQ(stored(first).status, ConnectionStatus::disconnected());
    EXPECT_TRUE(env.processes->running[own]);
}

TEST_F(HandoffFixture, WithNoWayToFindACopyEveryEndIsJudgedByTheProcessAlone) {
    Environment environment = env.environment();
    environment.client_windows.reset();
    manager = std::make_unique<ConnectionManager>(environment);
    manager->set_rustdesk_path(client.string());
    const std::string id = add("pc", "1");
    ASSERT_TRUE(manager->start_connection(id));
    env.processes->exits(pid_of(id), 0);
    manager->check_health();
    EXPECT_TRUE(stored(id).status.is(StatusKind::Error));
    ASSERT_TRUE(manager->start_connection(id));
    pass(std::chrono::minutes(1));
    manager->check_health();
    EXPECT_EQ(stored(id).status, ConnectionStatus::connected());
    EXPECT_EQ(manager->stop_connection(id)->status, ConnectionStatus::disconnected());
    EXPECT_EQ(env.processes->kills.size(), 1U);
}

} // namespace
} // namespace halvorin
