/*
 * Drives the connection manager against recorded processes and windows to pin down when a PC
 * counts as connected after its client process has ended. A start leaves a process id behind; a
 * test then ends that process, opens or retitles a window under the copy's id, moves the clock and
 * calls check_health, which does the judging. Time moves on only when a test says so, so the order
 * of these calls is the scenario itself. The recorded kills and closed windows show that a stop
 * acts on the session's window when a copy holds it, and on the process when there is no way to
 * find a copy.
 */
#include "connection/session_tracking.h"
#include "unit/handoff_fixture.h"

#include <gtest/gtest.h>

namespace halvorin {
namespace {

using testing::HandoffFixture;
using StatusKind = ConnectionStatus::Kind;

// Two steps are judged together: remote_desktop_label takes the label out of a title or yields
// nothing, and label_names_pc compares it with the record. Spaces in an ID do not count, so
// "123456789" names the PC stored as "123 456 789". A shared beginning is not enough: "1234567890"
// and "사무실2" name other PCs. A host may follow after "@", but an empty one is refused.
TEST(SessionWindowTitles, NameThePcByItsIdNameOrAliasWithTheHostUnderEitherAppName) {
    PcConnection office;
    office.name = "사무실";
    office.rustdesk_id = "123 456 789";
    const std::vector<std::string> alias{"본사 서버"};
    const std::vector<std::string> none;
    const struct {
        const char* title;
        // Refers to alias or none above, which outlive the table. The same title with alias and
        // with none shows that the match comes from the alias.
        const std::vector<std::string>& aliases;
        bool matches;
    } cases[] = {
        {"123456789 - Remote Desktop - RustDesk", none, true},
        {"123 456 789 - Remote Desktop - RustDesk", none, true},
        {"사무실 - Remote Desktop - RustDesk", none, true},
        {"123456789@DESKTOP-7 - Remote Desktop - RustDesk", none, true},
        {"사무실@DESKTOP-7 - Remote Desktop - RustDesk", none, true},
        {"본사 서버 - Remote Desktop - RustDesk", alias, true},
        {"본사 서버@DESKTOP-7 - Remote Desktop - RustDesk", alias, true},
        {"본사 서버 - Remote Desktop - RustDesk", none, false},
        {"123456789 - Remote Desktop - Halvorin", none, true},
        {"123456789 - Remote Desktop - Halvorin2", none, false},
        {"123456789 - Remote Desktop - ", none, false},
        {"123456789@ - Remote Desktop - RustDesk", none, false},
        {"123456789DESKTOP - Remote Desktop - RustDesk", none, false},
        {"123456789 - File Transfer - RustDesk", none, false},
        {"사무실 - File Transfer - Halvorin", none, false},
        {"RustDesk", none, false},
        {"1234567890 - Remote Desktop - RustDesk", none, false},
        {"사무실2 - Remote Desktop - RustDesk", none, false},
        {" - Remote Desktop - RustDesk", none, false},
        {"123456789 - Remote Desktop - RustDesk (2)", none, false},
    };
    for (const auto& c : cases) {
        const auto label = remote_desktop_label(c.title);
        // A missing label stops at the && and counts as no match, so a title of the wrong form and
        // a label of another PC share one expected value.
        EXPECT_EQ(label && label_names_pc(*label, office, c.aliases), c.matches) << c.title;
    }
    // A record without a name or ID never matches an empty label.
    EXPECT_FALSE(label_names_pc("", PcConnection{}, none));
}

TEST_F(HandoffFixture, AHandedOverSessionStaysConnectedWhileItsWindowIsOpen) {
    run_copy();
    const std::string id = add("사무실", "123 456 789");
    const std::uint64_t window = start_handed_over(id, "123456789");
    pass(std::chrono::seconds(10));
    // This check finds the client gone with status 0 and a matching window under the copy, so the
    // PC's process id changes from the ended client's to the copy's.
    manager->check_health();
    EXPECT_EQ(stored(id).status, ConnectionStatus::connected());
    EXPECT_EQ(pid_of(id), copy_pid) << "the session is tied to the copy";

    pass(std::chrono::minutes(5));
    manager->check_health();
    EXPECT_EQ(stored(id).status, ConnectionStatus::connected());
    EXPECT_EQ(stored(id).reconnect_attempts, 0U);
    // A second start finds the session alive in the copy and starts nothing.
    const auto starts = env.processes->starts.size();
    // The client started for this PC ended long ago, so the start has to recognise the session by
    // the copy; otherwise a second client would be launched for an open session.
    ASSERT_TRUE(manager->start_connection(id));
    EXPECT_EQ(env.processes->starts.size(), starts);

    // The copy keeps running, so the missing window is the one sign that the session is over. The
    // very next check drops the PC, with no new grace period.
    close_window(window); // the operator closes the session's window
    manager->check_health();
    EXPECT_EQ(stored(id).status, ConnectionStatus::disconnected());
    EXPECT_EQ(stored(id).reconnect_attempts, 1U);
    EXPECT_TRUE(manager->process_ids().empty());
    EXPECT_TRUE(env.processes->kills.empty()) << "the copy is never killed";
}

// Pins the edge of the grace period: one millisecond short of start_grace a missing window is
// tolerated, and at exactly start_grace it means disconnected. The copy's main window is open
// throughout, but its title "RustDesk" carries no session label and so does not count.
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
    // The window of a names its PC by ID and the window of b by name; both must end up tied to the
    // same process.
    start_handed_over(a, "1");
    start_handed_over(b, "b");
    pass(std::chrono::seconds(5));
    manager->check_health();
    ASSERT_TRUE(manager->start_connection(own)); // a client of its own that keeps running
    pass(std::chrono::minutes(1));
    manager->check_health();
    ASSERT_EQ(stored(a).status, ConnectionStatus::connected());
    ASSERT_EQ(stored(b).status, ConnectionStatus::connected());

    // Takes away the process, the copy's identity and its windows at once. The client of own has a
    // process of its own, so its entry is the one left in process_ids.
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
    // Carries the same label as a's session window but is no remote desktop, so a stop that
    // matched on the label alone would close it too.
    env.client_windows->open(copy_pid, "1 - File Transfer - RustDesk");
    start_handed_over(b, "2");
    // Stopped before any check noticed the hand-off.
    EXPECT_EQ(manager->stop_connection(a)->status, ConnectionStatus::disconnected());
    // No check has run yet, so the manager still holds the ended client's process id; the stop has
    // to find the window through the copy and its title.
    EXPECT_EQ(env.client_windows->closed, std::vector<std::uint64_t>{a_window});
    EXPECT_EQ(env.client_windows->titles(copy_pid),
              (std::vector<std::string>{"RustDesk", "1 - File Transfer - RustDesk",
                                        "2 - Remote Desktop - RustDesk"}));
    EXPECT_TRUE(env.processes->kills.empty());

    pass(std::chrono::minutes(1));
    manager->check_health();
    EXPECT_EQ(stored(b).status, ConnectionStatus::connected());
    // Destroying the manager ends the sessions it still holds. Here that is b alone, as a was
    // stopped before, and the copy must outlive it.
    manager.reset(); // the shutdown ends b's session the same way
    EXPECT_EQ(env.client_windows->titles(copy_pid),
              (std::vector<std::string>{"RustDesk", "1 - File Transfer - RustDesk"}));
    EXPECT_TRUE(env.processes->kills.empty());
    EXPECT_TRUE(env.processes->running[copy_pid]);
}

TEST_F(HandoffFixture, WithoutAWindowListAStopOnlyMarksThePc) {
    run_copy();
    // The copy can still be found, but it has no entry in the window list. A missing list must not
    // be read as a closed window, or the PC would drop once the grace is over.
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

// A copy that opens new connections as tabs: one window, its title that of the active tab.
struct TabbedCopy : HandoffFixture {
    // The handle of the shared window, with 0 for none opened yet. The first start_in_tab opens it
    // and later ones change its title, so the handle stays the same while the label moves from PC
    // to PC.
    std::uint64_t window = 0;

    void show_tab(const std::string& label) {
        for (ClientWindow& w : env.client_windows->windows[copy_pid]) {
            if (w.handle == window) {
                w.title = label + " - Remote Desktop - RustDesk";
            }
        }
    }
    // The session's client hands it over; the copy adds a tab and shows it.
    void start_in_tab(const std::string& id, const std::string& label) {
        ASSERT_TRUE(manager->start_connection(id));
        env.processes->exits(pid_of(id), 0);
        if (window == 0) {
            window = env.client_windows->open(copy_pid, label + " - Remote Desktop - RustDesk");
        } else {
            show_tab(label);
        }
    }
};

TEST_F(TabbedCopy, TabsKeepEveryPcConnectedUntilTheOperatorClosesTheirWindow) {
    run_copy();
    const std::string a = add("a", "111", true);
    const std::string b = add("b", "222", true);
    const std::string c = add("c", "333", true);
    start_in_tab(a, "111@DESKTOP-A");
    pass(std::chrono::seconds(5));
    start_in_tab(b, "222");
    // The shared title now reads "222", so a is already hidden when this first check runs.
    manager->check_health();   // within b's grace
    show_tab("111@DESKTOP-A"); // the operator goes back to a's tab
    pass(std::chrono::seconds(10));
    start_in_tab(c, "333"); // c joins the window while another tab is shown
    // No check runs while the title shows "111@DESKTOP-A" or "333": each check_health up to the
    // closing sees "222". So a and c must stay connected without their labels in view, through 12
    // checks over two minutes.
    show_tab("222");
    for (int tick = 0; tick < 12; ++tick) {
        pass(std::chrono::seconds(10));
        manager->check_health();
    }
    EXPECT_EQ(stored(a).status, ConnectionStatus::connected());
    EXPECT_EQ(stored(b).status, ConnectionStatus::connected());
    EXPECT_EQ(stored(c).status, ConnectionStatus::connected());
    EXPECT_EQ(env.processes->starts.size(), 3U);

    // The three PCs have auto_connect set, yet the check that notices the closing launches
    // nothing: the count of starts stays at 3 while each PC records one attempt.
    close_window(window); // the operator closes the window with its three tabs
    manager->check_health();
    for (const std::string& id : {a, b, c}) {
        EXPECT_EQ(stored(id).status, ConnectionStatus::disconnected());
        EXPECT_EQ(stored(id).reconnect_attempts, 1U);
    }
    EXPECT_EQ(env.processes->starts.size(), 3U) << "what the operator closed stays closed";
    EXPECT_TRUE(manager->process_ids().empty());
}

TEST_F(TabbedCopy, StoppingATabLeavesTheSharedWindowOpenAndSaysSo) {
    run_copy();
    const std::string a = add("a", "111");
    const std::string b = add("b", "222");
    const std::string own = add("own", "333");
    start_in_tab(a, "111");
    // Runs while a's tab is the one shown, before b's label replaces it in the title.
    manager->check_health();
    pass(std::chrono::seconds(5));
    start_in_tab(b, "222");
    pass(std::chrono::seconds(30));
    manager->check_health();
    ASSERT_TRUE(manager->start_connection(own)); // its own window
    env.processes->exits(pid_of(own), 0);
    // A second session window under the same process id, so the stops below must tell windows
    // apart by handle and not by process.
    const std::uint64_t own_window =
        env.client_windows->open(copy_pid, "333 - Remote Desktop - RustDesk");
    pass(std::chrono::seconds(30));
    manager->check_health();

    // b's tab is shown, a's is not: neither stop may close the window that holds both.
    EXPECT_EQ(manager->stop_connection(a)->status, ConnectionStatus::disconnected());
    EXPECT_TRUE(manager->tab_left_open(a));
    EXPECT_EQ(manager->stop_connection(own)->status, ConnectionStatus::disconnected());
    EXPECT_FALSE(manager->tab_left_open(own));
    EXPECT_EQ(env.client_windows->closed, std::vector<std::uint64_t>{own_window});
    pass(std::chrono::seconds(10));
    manager->check_health();
    EXPECT_EQ(stored(b).status, ConnectionStatus::connected());

    // The last of our sessions in the window closes it.
    EXPECT_EQ(manager->stop_connection(b)->status, ConnectionStatus::disconnected());
    EXPECT_FALSE(manager->tab_left_open(b));
    // The handles are in closing order: own's window went first, and the shared one went only when
    // b, the last session in it, was stopped.
    EXPECT_EQ(env.client_windows->closed, (std::vector<std::uint64_t>{own_window, window}));
    EXPECT_TRUE(env.processes->kills.empty());

    ASSERT_TRUE(manager->start_connection(a));
    EXPECT_FALSE(manager->tab_left_open(a)) << "a new start forgets the note";
}

// Each row starts a client that is gone before the first check. Status 0 with a copy running is
// taken as a hand-off, while status 0 without one is a failed launch. A non-zero status is a
// failure even with a copy, and its number is added to the message. An end by signal means
// disconnected and counts one attempt, copy or not; failed launches count none.
TEST_F(HandoffFixture, AClientThatEndsAtOnceIsJudgedByHowItEndedAndWhetherACopyRuns) {
    const std::string failed = "Failed to launch: the client ended at once";
    struct Case {
        const char* what;
        bool copy;
        // Has an effect only when copy is set: false removes the copy's window list but leaves the
        // copy running.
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
        // Clears the copy left by the previous row, since all rows share one environment.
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
        // Sets the end directly, so that a row can also give a signal or, with an empty value, an
        // end that is not known.
        env.processes->running[pid] = false;
        env.processes->ends[pid] = c.end;
        pass(std::chrono::seconds(10));
        manager->check_health();
        EXPECT_EQ(stored(id).status, c.status) << c.what;
        EXPECT_EQ(stored(id).reconnect_attempts, c.attempts) << c.what;
        // Each row adds ID "1" again, so the record has to go first to keep the rows independent.
        ASSERT_TRUE(manager->remove_connection(id));
    }
}

TEST_F(HandoffFixture, AClientThatEndsAfterTheGraceIsNoHandOffEvenWithACopyRunning) {
    run_copy();
    const std::string id = add("pc", "1");
    ASSERT_TRUE(manager->start_connection(id));
    pass(start_grace);
    // This check sees the client alive at the end of the grace, which settles the start. The same
    // exit with status 0 is from then on a lost session and not a hand-off.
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

    // Both sessions share one process id, so killing it for second would also end first; closing
    // second's window leaves first's open.
    EXPECT_EQ(manager->stop_connection(second)->status, ConnectionStatus::disconnected());
    EXPECT_TRUE(env.processes->kills.empty());
    EXPECT_EQ(env.client_windows->titles(own),
              std::vector<std::string>{"1 - Remote Desktop - RustDesk"});
    close_window(window);
    manager->check_health();
    EXPECT_EQ(stored(first).status, ConnectionStatus::disconnected());
    // The process is still alive while first is disconnected: once a client is the copy, its
    // window decides and not its process.
    EXPECT_TRUE(env.processes->running[own]);
}

TEST_F(HandoffFixture, WithNoWayToFindACopyEveryEndIsJudgedByTheProcessAlone) {
    Environment environment = env.environment();
    // Resets the window access in this local Environment, so the new manager has neither a copy to
    // find nor windows to close. The path is set again because the fixture set it on the manager
    // being replaced.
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
    // The kill belongs to the second start, whose process was still running; the first had ended
    // by itself.
    EXPECT_EQ(env.processes->kills.size(), 1U);
}

} // namespace
} // namespace halvorin
