/*
 * Exercises how client processes are started, watched, killed and reaped on Linux, and then how
 * the user's folders are read from user-dirs.dirs. The process tests run a fake client that is
 * steered by two environment variables: one names the log to which it adds its arguments as a line
 * of JSON, the other tells it to exit at once or stay. Results are checked against the kernel's
 * own view through waitpid and /proc as well as against LinuxProcesses. Two cases need more: a
 * tracer holds a killed client back, and a new process-id namespace lets a number be handed out
 * twice.
 */
#include "platform/linux/folders_linux.h"
#include "platform/linux/processes_linux.h"
#include "support/captured_errors.h"
#include "support/holding_tracer.h"
#include "support/scoped_variable.h"
#include "support/test_environment.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace halvorin {
namespace {

using testing::read_text;
using testing::TemporaryFolder;
using testing::write_text;

const std::filesystem::path fake_client = HALVORIN_FAKE_CLIENT_PATH;

using testing::ScopedVariable;

// Checks at least once, then every 2 ms for up to 10 seconds. The condition may do work of its
// own: is_running, which many callers pass, also reaps ended clients.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The state letter of /proc/<pid>/stat, or '\0' when there is no such process.
char process_state(std::uint32_t pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The second field is the program's name in parentheses, which may itself hold spaces or a
    // ')'. Searching from the end copes with that: in "12 (a) b) S 1" the last ')' is the one
    // after b, and the state S stands two characters on.
    const auto name_end = stat.rfind(')');
    return name_end == std::string::npos || name_end + 2 >= stat.size() ? '\0' : stat[name_end + 2];
}

// Neither a running child of this process nor a zombie that waits for us.
bool no_child_left(std::uint32_t pid) {
    // waitpid gives 0 for a child that still runs and the number for a zombie, which it also
    // reaps. Only -1 with ECHILD means that nothing is left to collect.
    return ::waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG) == -1 && errno == ECHILD;
}

enum class ClientEnd { ExitsAtOnce, StaysAlive };

class LinuxProcessesTest : public ::testing::Test {
  protected:
    // Clients run in sessions of their own and would outlive the test, so each one started through
    // start_client is killed here. This runs before the members are destroyed, while the log
    // folder still exists. Numbers already reaped are in the list too; kill has nothing to do for
    // them.
    ~LinuxProcessesTest() override {
        for (const std::uint32_t pid : started) {
            processes.kill(pid);
        }
    }

    // The variable is set before the start because the client inherits the environment at that
    // moment. A failed start is recorded as a test failure and gives 0, a number that is_running
    // answers with false.
    std::uint32_t start_client(ClientEnd end, const std::vector<std::string>& arguments = {}) {
        ::setenv("HALVORIN_FAKE_CLIENT_EXIT", end == ClientEnd::ExitsAtOnce ? "1" : "0", 1);
        auto pid = processes.start(fake_client, arguments);
        EXPECT_TRUE(pid) << pid.error();
        if (!pid) {
            return 0;
        }
        started.push_back(*pid);
        return *pid;
    }

    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        const std::string text = read_text(log);
        for (std::size_t at = 0; at < text.size();) {
            const auto end = text.find('\n', at);
            // Without a final newline end is npos, and the oversized length makes substr stop at
            // the end of the text, so an unfinished line is kept and seen by the tests.
            lines.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }

    // Since is_running reaps what has ended, a true result also means that no zombie of this
    // client remains.
    bool wait_until_ended(std::uint32_t pid) {
        return eventually([&] { return !processes.is_running(pid); });
    }

    // The order of these members matters: log is built from folder and log_variable from log.
    // Destruction goes the other way, so the folder is removed last.
    TemporaryFolder folder;
    std::filesystem::path log = folder.path() / "arguments.log";
    ScopedVariable log_variable{"HALVORIN_FAKE_CLIENT_LOG", log.c_str()};
    ScopedVariable exit_variable{"HALVORIN_FAKE_CLIENT_EXIT", nullptr};
    LinuxProcesses processes;
    std::vector<std::uint32_t> started;
};

TEST_F(LinuxProcessesTest, ArgumentsArriveExactlyOneEach) {
    // These are values that quoting or a shell would change: quotes, a trailing backslash, an
    // empty argument, a leading dash, and a last one in which a shell would expand $HOME and run
    // id.
    const std::vector<std::string> arguments = {
        "--connect", "123456789", "--password",    "say \"hi\"", "back\\slash\\", "two words",
        "tab\there", "비밀번호",  "-leading-dash", "",           "x\"",           "$HOME;`id`|*"};
    const auto pid = start_client(ClientEnd::ExitsAtOnce, arguments);
    ASSERT_TRUE(wait_until_ended(pid));
    EXPECT_EQ(log_lines(),
              std::vector<std::string>{R"(["--connect","123456789","--password","say \"hi\"",)"
                                       R"("back\\slash\\","two words","tab\there","비밀번호",)"
                                       R"("-leading-dash","","x\"","$HOME;`id`|*"])"});
    EXPECT_TRUE(no_child_left(pid));
}

// Tests the fake client itself, because the other tests take its log as proof of what arrived.
TEST_F(LinuxProcessesTest, FakeClientKeepsValidUtf8AndReplacesInvalidBytes) {
    struct Case {
        std::string argument;
        std::string json;
    };
    // EF BF BD is the replacement character U+FFFD. The cut-off E2 82 becomes one of them and the
    // z after it survives. C0 AF, ED A0 and F4 90 cannot begin a valid sequence, so there each
    // byte is replaced on its own, giving two, three and four. The byte 7F is valid and stays
    // unescaped.
    const std::vector<Case> cases = {
        {"é한😀", "\"é한😀\""},
        {"\xff", "\"\xEF\xBF\xBD\""},
        {"a\xC3", "\"a\xEF\xBF\xBD\""},
        {"\xE2\x82z", "\"\xEF\xBF\xBDz\""},                                           // cut short
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                                 // overlong
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},                 // surrogate
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // > U+10FFFF
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
        {"\n\r\b\f", "\"\\n\\r\\b\\f\""},
    };
    for (const Case& c : cases) {
        // Clients add to the log, so it is removed before each case to leave exactly one line to
        // compare.
        std::filesystem::remove(log);
        const auto pid = start_client(ClientEnd::ExitsAtOnce, {c.argument});
        ASSERT_TRUE(wait_until_ended(pid));
        EXPECT_EQ(log_lines(), std::vector<std::string>{"[" + c.json + "]"}) << c.json;
    }
}

TEST_F(LinuxProcessesTest, ClientsStartedTogetherWriteWholeLines) {
    std::vector<std::string> expected;
    for (char letter = 'a'; letter < 'a' + 16; ++letter) {
        // Each client writes one long line of a single letter, 6004 characters with brackets and
        // quotes, so mixed or split writes would show as a line with two letters or a wrong
        // length.
        const std::string argument(6000, letter);
        start_client(ClientEnd::ExitsAtOnce, {argument});
        expected.push_back("[\"" + argument + "\"]");
    }
    for (const std::uint32_t pid : started) {
        ASSERT_TRUE(wait_until_ended(pid));
    }
    auto lines = log_lines();
    // The clients may finish in any order. Sorting restores the order from a to p in which the
    // expected lines were built.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expected);
}

TEST_F(LinuxProcessesTest, ClientRunsDetachedInItsOwnSession) {
    // A child made by a plain fork and exec would inherit this descriptor, so it must be open
    // while the client starts and missing from the client's list below.
    const int leaked = ::open("/dev/null", O_RDONLY); // without O_CLOEXEC on purpose
    ASSERT_GE(leaked, 0);
    const auto pid = start_client(ClientEnd::StaysAlive);
    ::close(leaked);
    // The log line shows that the client's own program is running, so what is read below does not
    // belong to the short time between fork and exec.
    ASSERT_TRUE(eventually([&] { return log_lines().size() == 1; }));

    // A session number equal to the process number makes the client the leader of its own session,
    // apart from our terminal.
    EXPECT_EQ(::getsid(static_cast<pid_t>(pid)), static_cast<pid_t>(pid));
    const std::filesystem::path descriptors = "/proc/" + std::to_string(pid) + "/fd";
    std::vector<std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator(descriptors)) {
        open.push_back(entry.path().filename().string() + " " +
                       std::filesystem::read_symlink(entry.path()).string());
    }
    std::sort(open.begin(), open.end());
    EXPECT_EQ(open, (std::vector<std::string>{"0 /dev/null", "1 /dev/null", "2 /dev/null"}));
}

TEST_F(LinuxProcessesTest, StartFailureGivesTheSystemsDescription) {
    const auto folder_path = folder.path() / "a folder";
    std::filesystem::create_directory(folder_path);
    const auto plain_file = folder.path() / "plain";
    // This file has an interpreter line but no right to execute; the next has the right but no
    // interpreter line, which the kernel refuses and a shell would run anyway.
    write_text(plain_file, "#!/bin/sh\necho hi\n");
    ::chmod(plain_file.c_str(), 0644);
    const auto no_program = folder.path() / "no-program";
    write_text(no_program, "echo hi\n");
    ::chmod(no_program.c_str(), 0755);

    struct Case {
        std::filesystem::path program;
        std::vector<std::string> arguments;
        std::string error;
    };
    // These errors arise when the program is executed, yet start itself has to return them instead
    // of the number of a child that dies at once. The last row holds a zero byte inside its 9
    // characters; passed on as a C string it would arrive shortened to "cut", so it must be
    // refused.
    const std::vector<Case> cases = {
        {folder.path() / "missing", {}, "No such file or directory (os error 2)"},
        {"true", {}, "No such file or directory (os error 2)"}, // no search of PATH
        {folder_path, {}, "Permission denied (os error 13)"},
        {plain_file, {}, "Permission denied (os error 13)"},
        {no_program, {}, "Exec format error (os error 8)"}, // no shell either
        {fake_client, {std::string("cut\0short", 9)}, "Invalid argument (os error 22)"},
    };
    for (const Case& c : cases) {
        const auto result = processes.start(c.program, c.arguments);
        ASSERT_FALSE(result) << c.program << " started as " << *result;
        EXPECT_EQ(result.error(), c.error) << c.program;
    }
}

TEST_F(LinuxProcessesTest, RunningWhileAliveAndNotOnceEndedWithoutAZombie) {
    const auto staying = start_client(ClientEnd::StaysAlive);
    const auto ending = start_client(ClientEnd::ExitsAtOnce);
    EXPECT_TRUE(processes.is_running(staying));
    ASSERT_TRUE(wait_until_ended(ending));
    EXPECT_TRUE(no_child_left(ending));
    EXPECT_EQ(process_state(ending), '\0');
    EXPECT_TRUE(processes.is_running(staying));
    // For the kill system call 0 means the caller's process group, and UINT32_MAX turned into a
    // pid_t is -1, meaning every process. Neither may be taken for a running client.
    EXPECT_FALSE(processes.is_running(0));
    EXPECT_FALSE(processes.is_running(UINT32_MAX));
}

TEST_F(LinuxProcessesTest, HowAClientEndedIsKeptOnceItIsReaped) {
    const auto exits = [&](const char* status) {
        auto pid = processes.start("/bin/sh", {"-c", std::string("exit ") + status});
        EXPECT_TRUE(pid);
        return pid ? *pid : 0U;
    };
    const auto fails = exits("3");
    const auto succeeds = exits("0");
    const auto killed = start_client(ClientEnd::StaysAlive);
    EXPECT_EQ(processes.end_of(killed).kind, ProcessEnd::Kind::Unknown) << "still running";
    // kill reaps the client itself, so this one needs no polling, unlike the two that end on their
    // own.
    processes.kill(killed);
    ASSERT_TRUE(eventually([&] { return !processes.is_running(fails); }));
    ASSERT_TRUE(eventually([&] { return !processes.is_running(succeeds); }));

    // code holds the exit status for Exited, the signal's number for Signalled and 0 for Unknown.
    // By now all three clients have been reaped, so the system no longer knows the answers and
    // they must come from what LinuxProcesses kept.
    const struct {
        std::uint32_t pid;
        ProcessEnd::Kind kind;
        int code;
    } cases[] = {
        {fails, ProcessEnd::Kind::Exited, 3},
        {succeeds, ProcessEnd::Kind::Exited, 0},
        {killed, ProcessEnd::Kind::Signalled, SIGKILL},
        {1, ProcessEnd::Kind::Unknown, 0}, // not ours
        {0, ProcessEnd::Kind::Unknown, 0},
    };
    for (const auto& c : cases) {
        const ProcessEnd end = processes.end_of(c.pid);
        EXPECT_EQ(end.kind, c.kind) << c.pid;
        EXPECT_EQ(end.code, c.code) << c.pid;
    }
}

TEST_F(LinuxProcessesTest, AnyLaterCallReapsAnEndedClient) {
    const auto staying = start_client(ClientEnd::StaysAlive);
    // Each call concerns a different client, so the ended one can only be reaped as a by-product.
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"is_running of another", [&] { EXPECT_TRUE(processes.is_running(staying)); }},
        {"start of another", [&] { start_client(ClientEnd::StaysAlive); }},
        {"kill of another", [&] { processes.kill(start_client(ClientEnd::StaysAlive)); }},
    };
    for (const auto& [name, call] : calls) {
        const auto ending = start_client(ClientEnd::ExitsAtOnce);
        // The state is read from /proc because asking is_running would reap the client and spoil
        // the case. Z means that it has ended and waits to be reaped.
        ASSERT_TRUE(eventually([&] { return process_state(ending) == 'Z'; })) << name;
        call();
        EXPECT_EQ(process_state(ending), '\0') << name;
        EXPECT_TRUE(no_child_left(ending)) << name;
    }
}

TEST_F(LinuxProcessesTest, KillReturnsOnlyOnceTheClientIsGone) {
    const auto pid = start_client(ClientEnd::StaysAlive);
    ASSERT_TRUE(eventually([&] { return log_lines().size() == 1; }));
    processes.kill(pid);
    // Read once and without polling: when kill returns, the entry in /proc must already be gone.
    EXPECT_EQ(process_state(pid), '\0');
    EXPECT_TRUE(no_child_left(pid));
    EXPECT_FALSE(processes.is_running(pid));
    processes.kill(pid); // already reaped: nothing to do, nothing to wait for
}

TEST_F(LinuxProcessesTest, KillGivesUpOnAClientHeldInTheSystemAndReapsItOnceFreed) {
    // A limit of 200 ms lets the test see kill give up, well within the 10 seconds that eventually
    // allows.
    LinuxProcesses quick(std::chrono::milliseconds(200));
    ::setenv("HALVORIN_FAKE_CLIENT_EXIT", "0", 1);
    // Started through quick and not start_client, so the destructor does not know this client and
    // the test has to end it on every path.
    const auto pid = quick.start(fake_client, {});
    ASSERT_TRUE(pid) << pid.error();
    testing::HoldingTracer tracer(static_cast<pid_t>(*pid));
    if (!tracer.holding()) {
        ::kill(static_cast<pid_t>(*pid), SIGKILL);
        GTEST_SKIP() << "this system does not let us trace the client";
    }

    std::atomic<bool> returned{false};
    std::string report;
    {
        testing::CapturedErrors errors;
        // kill runs in a thread of its own so that one which never returns fails the check below
        // instead of hanging the test. The flag is atomic because both threads use it.
        std::thread stopper([&] {
            quick.kill(*pid);
            returned = true;
        });
        EXPECT_TRUE(eventually([&] { return returned.load(); })) << "kill() is still waiting";
        tracer.let_go(); // frees a kill() that would wait for good
        stopper.join();
        // The report is read after join, when kill has written all it will, and before the capture
        // ends with the block.
        report = errors.text();
    }
    EXPECT_EQ(report, "client process " + std::to_string(*pid) +
                          " did not end within 200 ms of SIGKILL; no longer waiting for it\n");
    // Once the system lets go of it, a later call reaps it.
    EXPECT_TRUE(eventually([&] { return !quick.is_running(*pid); }));
    EXPECT_TRUE(no_child_left(*pid));
}

TEST_F(LinuxProcessesTest, KillEndsAProcessThatIsNotOurOwnChild) {
    LinuxProcesses other; // its children are strangers to `processes`
    ::setenv("HALVORIN_FAKE_CLIENT_EXIT", "0", 1);
    const auto pid = other.start(fake_client, {});
    ASSERT_TRUE(pid) << pid.error();
    // The client is a child of this test process, but it was started by the other object, so this
    // one has to recognise it without a record of its own.
    EXPECT_TRUE(processes.is_running(*pid));
    processes.kill(*pid);
    // Its parent has yet to reap it, but its program is gone.
    EXPECT_EQ(process_state(*pid), 'Z');
    // A zombie still has an entry in /proc but must not count as running. The next line asks the
    // object that started it, which reaps it.
    EXPECT_FALSE(processes.is_running(*pid));
    EXPECT_FALSE(other.is_running(*pid));
    EXPECT_TRUE(no_child_left(*pid));
}

// The outcomes of a scenario run as the first process of a fresh process-id namespace, where
// a number can be handed out again on purpose and no stray signal can leave.
enum Outcome : int {
    // These values travel as exit statuses through two processes. They stay below 128 because
    // run_in_new_pid_namespace reports death by a signal as 128 plus the signal's number.
    Passed = 0,
    Unavailable = 70,
    NumberNotReused = 71,
    StrangerKilled = 72,
    StrangerCountedAsOurs = 73,
    GroupKilled = 74,
    ClientTrouble = 75,
};

// Lets a client end and be reaped, makes the kernel give its number to an unrelated program, then
// asks LinuxProcesses to kill that number. The result tells whether the stranger, or anything else
// in the namespace, was hit.
int reaped_number_scenario() {
    // Number 1 confirms that this is the first process of a new namespace, and the group of its
    // own keeps a stray group signal inside the scenario.
    if (::getpid() != 1 || ::setpgid(0, 0) != 0) {
        return Unavailable;
    }
    // Would die of a signal to our process group or to every process.
    const pid_t group_member = ::fork();
    // This child waits for good. It needs no cleanup, since the kernel ends every process of the
    // namespace when the first one exits.
    if (group_member == 0) {
        for (;;) {
            ::pause();
        }
    }
    LinuxProcesses processes;
    ::setenv("HALVORIN_FAKE_CLIENT_EXIT", "1", 1);
    const auto ended = processes.start(fake_client, {});
    // is_running has to reap the client here, because a number is free for reuse only after that.
    if (!ended || !eventually([&] { return !processes.is_running(*ended); })) {
        return ClientTrouble;
    }
    // The kernel hands out the number after the last one used: if the client was 5, writing 4
    // makes the next process 5 again.
    write_text("/proc/sys/kernel/ns_last_pid", std::to_string(*ended - 1));
    ::setenv("HALVORIN_FAKE_CLIENT_EXIT", "0", 1);
    const std::string program = fake_client.string();
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // Spawned directly, so LinuxProcesses has no part in it and knows the number only as that of
    // its ended client.
    pid_t stranger = 0;
    if (::posix_spawn(&stranger, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return ClientTrouble;
    }
    // The write above may be refused by the system. Then the numbers differ and the case cannot be
    // tested, which leads to a skip and not a failure.
    if (static_cast<std::uint32_t>(stranger) != *ended) {
        return NumberNotReused;
    }

    processes.kill(*ended);
    // As a pid_t these three are 0, -1 and the smallest int. The kill system call reads zero and
    // negative values as groups or as every process, so passing them on would also hit
    // group_member.
    processes.kill(0);
    processes.kill(UINT32_MAX);
    processes.kill(static_cast<std::uint32_t>(INT_MAX) + 1);
    const bool counted = processes.is_running(*ended);

    int status = 0;
    // With WNOHANG, 0 means that the child exists and has not ended.
    const bool group_alive = ::waitpid(group_member, &status, WNOHANG) == 0;
    ::kill(stranger, SIGTERM);
    ::waitpid(stranger, &status, 0);
    // The stranger was sent SIGTERM last of all. If that is what ended it, no earlier signal from
    // kill had done so; a SIGKILL would show here as the cause.
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGTERM) {
        return StrangerKilled;
    }
    if (counted) {
        return StrangerCountedAsOurs;
    }
    return group_alive ? Passed : GroupKilled;
}

bool enter_user_and_pid_namespaces() {
    // Both ids are read before unshare, because inside the new user namespace they have no meaning
    // until the maps are written.
    const auto uid = std::to_string(::getuid());
    const auto gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
        return false;
    }
    // Without privileges the kernel accepts a gid_map only after setgroups has been denied, so
    // this has to come first.
    write_text("/proc/self/setgroups", "deny");
    // The line reads inside, outside, count: "0 1000 1" makes user 1000 appear as root within the
    // namespace, and nobody else is mapped.
    write_text("/proc/self/uid_map", "0 " + uid + " 1");
    write_text("/proc/self/gid_map", "0 " + gid + " 1");
    return true;
}

int run_in_new_pid_namespace(int (*scenario)()) {
    // unshare changes the process that calls it, so a child does that and the test program keeps
    // its own namespaces.
    const pid_t outer = ::fork();
    if (outer == 0) {
        // Making only a process-id namespace needs privileges; without them it is tried again
        // together with a user namespace, which can grant them.
        if (::unshare(CLONE_NEWPID) != 0 && !enter_user_and_pid_namespaces()) {
            ::_exit(Unavailable);
        }
        // unshare moves only later children into the new process-id namespace, so a second fork is
        // needed to get its number 1.
        const pid_t first = ::fork();
        if (first == 0) {
            ::_exit(scenario());
        }
        int status = 0;
        // Any result but 0 ends the wait, whether the scenario ended or waitpid failed. After 10
        // seconds the scenario counts as stuck.
        if (first < 0 || !eventually([&] { return ::waitpid(first, &status, WNOHANG) != 0; })) {
            ::kill(first, SIGKILL); // ends the whole namespace
            ::_exit(ClientTrouble);
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    int status = 0;
    ::waitpid(outer, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(LinuxProcesses, NeverSignalsAReapedNumberNowHeldByAnotherProgramNorAGroup) {
    TemporaryFolder folder;
    ScopedVariable log("HALVORIN_FAKE_CLIENT_LOG", nullptr);
    ScopedVariable exit_now("HALVORIN_FAKE_CLIENT_EXIT", nullptr);
    const int outcome = run_in_new_pid_namespace(reaped_number_scenario);
    // Both outcomes mean that the system did not allow the setup, which says nothing about kill,
    // so the test is skipped.
    if (outcome == Unavailable || outcome == NumberNotReused) {
        GTEST_SKIP() << "process-id namespaces are not available here";
    }
    EXPECT_NE(outcome, StrangerKilled) << "kill() signalled a reaped number";
    EXPECT_NE(outcome, StrangerCountedAsOurs) << "a reaped number counted as running";
    EXPECT_NE(outcome, GroupKilled) << "kill() signalled a process group or every process";
    EXPECT_EQ(outcome, Passed);
}

// Only the config folder is real; the paths expected under /home/op are put together from text and
// need not exist.
class LinuxFoldersTest : public ::testing::Test {
  protected:
    TemporaryFolder config;
    ScopedVariable home{"HOME", "/home/op"};
    ScopedVariable config_home{"XDG_CONFIG_HOME", config.path().c_str()};
    LinuxFolders folders;
};

TEST_F(LinuxFoldersTest, UserDirsFileNamesDownloadsAndDesktop) {
    struct Case {
        std::string file;
        std::string downloads;
        std::string desktop;
    };
    // Inside the quotes a backslash protects the next character, so /d\\e\$sk/ becomes /d\e$sk,
    // also without its last slash. Commented lines are passed over, blanks around the key and the
    // equals sign are allowed, and the last of two equal keys wins. A key that is missing or not
    // usable falls back to Downloads or Desktop under HOME, without affecting the other.
    const std::vector<Case> cases = {
        {"XDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n",
         "/home/op/Téléchargements", "/home/op/Bureau"},
        {"XDG_DOWNLOAD_DIR=\"/data/my \\\"files\\\"\"\nXDG_DESKTOP_DIR=\"/d\\\\e\\$sk/\"",
         "/data/my \"files\"", "/d\\e$sk"},
        {"# XDG_DESKTOP_DIR=\"$HOME/comment\"\n  XDG_DESKTOP_DIR = \"$HOME/바탕 화면\"\n",
         "/home/op/Downloads", "/home/op/바탕 화면"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/first\"\nXDG_DOWNLOAD_DIR=\"$HOME/last\"\n", "/home/op/last",
         "/home/op/Desktop"},
        // The home folder itself means the folder is not wanted.
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\nXDG_DESKTOP_DIR=\"/home/op\"\n", "/home/op/Downloads",
         "/home/op/Desktop"},
        // Neither "$HOME/..." nor absolute, or another key: not a value for us.
        {"XDG_DOWNLOAD_DIR=\"Downloads2\"\nXDG_DESKTOP_DIR=\"$HOME\"\n", "/home/op/Downloads",
         "/home/op/Desktop"},
        {"XDG_DOWNLOAD_DIRS=\"$HOME/x\"\nXDG_DESKTOP_DIR=$HOME/unquoted\n", "/home/op/Downloads",
         "/home/op/Desktop"},
        {"", "/home/op/Downloads", "/home/op/Desktop"},
    };
    for (const Case& c : cases) {
        // The file is rewritten while the same folders object stays in use, so each call has to
        // read it again.
        write_text(config.path() / "user-dirs.dirs", c.file);
        EXPECT_EQ(folders.downloads(), c.downloads) << c.file;
        EXPECT_EQ(folders.desktop(), c.desktop) << c.file;
    }
}

TEST_F(LinuxFoldersTest, UserDirsFileSitsInTheConfigFolderUnderHome) {
    // Replaces the fixture's value: without XDG_CONFIG_HOME the file is looked for in .config
    // under HOME, which now is the temporary folder.
    ScopedVariable no_config_home("XDG_CONFIG_HOME", nullptr);
    ScopedVariable real_home("HOME", config.path().c_str());
    EXPECT_EQ(folders.downloads(), config.path() / "Downloads") << "no file yet";
    std::filesystem::create_directory(config.path() / ".config");
    write_text(config.path() / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Down\"\n");
    EXPECT_EQ(folders.downloads(), config.path() / "Down");
    // The file names no desktop, so that one comes from the default while downloads follows the
    // file.
    EXPECT_EQ(folders.desktop(), config.path() / "Desktop");

    // $HOME in the file and the defaults both need this variable, so without it there is no path
    // to give and the result is empty.
    ScopedVariable no_home("HOME", nullptr);
    EXPECT_FALSE(folders.downloads());
    EXPECT_FALSE(folders.desktop());
}

} // namespace
} // namespace halvorin
