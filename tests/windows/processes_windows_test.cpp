#include "platform/files.h"
#include "platform/windows/handle.h"
#include "platform/windows/processes_windows.h"
#include "support/test_environment.h"
#include "windows_test_support.h"

#include <algorithm>
#include <future>
#include <gtest/gtest.h>
#include <sddl.h>

namespace halvorin {
namespace {

namespace fs = std::filesystem;
using testing::beside_this_program;
using testing::eventually;
using testing::has_ended;
using testing::read_text;
using testing::ScopedVariable;
using testing::TemporaryFolder;
using testing::write_text;

// A last line without its line break is returned too: "a\nb" gives "a" and "b".
std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    const std::string text = read_text(file);
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

fs::path system_program(const wchar_t* name) {
    std::wstring folder(MAX_PATH, L'\0');
    folder.resize(::GetSystemDirectoryW(folder.data(), MAX_PATH));
    return fs::path(folder) / name;
}

// Whether the system still knows a process by this number, which it does while anyone holds a
// handle of it: then no other process can be given the number.
bool number_in_use(std::uint32_t pid) {
    const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    return process.valid();
}

// The work on a thread of its own; false when it has not returned within a bound far beyond
// what it needs, but well short of the slow tool it must not wait for.
template <typename Work>
bool returns_in_time(Work work) {
    auto done = std::async(std::launch::async, std::move(work));
    return done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

// How long the slow tasklist waits before it answers.
constexpr const wchar_t* slow_tool_ms = L"60000";

// The fake client started with a security that refuses every handle that could watch it to
// everyone, as an elevated client refuses a program of the user's; only ending it is allowed,
// so that taskkill can. The test keeps the handle that CreateProcessW gave it.
class RefusingClient {
  public:
    RefusingClient() {
        PSECURITY_DESCRIPTOR security = nullptr;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                L"D:(D;;0x1400;;;WD)(A;;GA;;;WD)", SDDL_REVISION_1, &security, nullptr)) {
            return;
        }
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), security, FALSE};
        const fs::path program = beside_this_program(L"halvorin_fake_client.exe");
        std::wstring line = L"\"" + program.native() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (::CreateProcessW(program.c_str(), line.data(), &attributes, nullptr, FALSE,
                             DETACHED_PROCESS, nullptr, nullptr, &startup, &info)) {
            m_process.reset(info.hProcess);
            ::CloseHandle(info.hThread);
            m_pid = info.dwProcessId;
        }
        ::LocalFree(security);
    }
    RefusingClient(const RefusingClient&) = delete;
    RefusingClient& operator=(const RefusingClient&) = delete;
    ~RefusingClient() { end(); }

    std::uint32_t pid() const { return m_pid; }
    // It runs, and the system refuses us what a watcher would ask.
    bool refuses_watching() const {
        const Handle watcher(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, m_pid));
        return m_process.valid() && !ended() && !watcher.valid() &&
               ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    bool ended() const { return ::WaitForSingleObject(m_process.get(), 0) == WAIT_OBJECT_0; }
    void end() {
        if (m_process.valid()) {
            ::TerminateProcess(m_process.get(), 1);
            ::WaitForSingleObject(m_process.get(), 5000);
        }
    }

  private:
    Handle m_process;
    std::uint32_t m_pid = 0;
};

enum class ClientEnd { ExitsAtOnce, StaysAlive };

// The fake client, with the stand-ins of tasklist and taskkill; every call of a stand-in is
// logged, so the exact argument vectors that reach them can be read back.
class WindowsProcessesTest : public ::testing::Test {
  protected:
    // This body runs before the members are destroyed, so the clients are ended before the
    // temporary folder goes away.
    ~WindowsProcessesTest() override {
        for (const std::uint32_t pid : started) {
            testing::terminate(pid);
        }
    }

    std::uint32_t start_client(ClientEnd end, const std::vector<std::string>& arguments = {}) {
        exit_variable.set(end == ClientEnd::ExitsAtOnce ? L"1" : L"0");
        auto pid = processes.start(fake_client, arguments);
        EXPECT_TRUE(pid) << pid.error();
        if (!pid) {
            return 0;
        }
        started.push_back(*pid);
        await_clients(1);
        return *pid;
    }

    std::unique_ptr<RefusingClient> refusing_client() {
        auto client = std::make_unique<RefusingClient>();
        EXPECT_TRUE(client->refuses_watching());
        await_clients(1);
        return client;
    }

    // Each fake client logs a line once it runs: the tests end only clients that have started.
    void await_clients(std::size_t more) {
        clients += more;
        EXPECT_TRUE(eventually([&] { return lines_of(log).size() == clients; })) << clients;
    }

    std::uint32_t start_program(const fs::path& program,
                                const std::vector<std::string>& arguments) {
        auto pid = processes.start(program, arguments);
        EXPECT_TRUE(pid) << pid.error();
        if (!pid) {
            return 0;
        }
        started.push_back(*pid);
        return *pid;
    }

    unsigned tasklist_runs() const {
        const std::string text = fs::exists(runs) ? read_text(runs) : "";
        return text.empty() ? 0U : static_cast<unsigned>(std::stoul(text));
    }

    // Builds a log line as the doubles write it: taskkill with /PID, 7 and /F gives taskkill
    // ["/PID","7","/F"]. Nothing is escaped, so the arguments must not contain quotes or
    // backslashes.
    static std::string call(const char* tool, const std::vector<std::string>& arguments) {
        std::string line = std::string(tool) + " [";
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            line += (i > 0 ? ",\"" : "\"") + arguments[i] + "\"";
        }
        return line + "]";
    }

    TemporaryFolder folder;
    fs::path log = folder.path() / "arguments.log";
    fs::path tool_log = folder.path() / "tools.log";
    ScopedVariable log_variable{L"HALVORIN_FAKE_CLIENT_LOG", log.native()};
    ScopedVariable exit_variable{L"HALVORIN_FAKE_CLIENT_EXIT", std::nullopt};
    ScopedVariable tool_log_variable{L"HALVORIN_TOOL_LOG", tool_log.native()};
    ScopedVariable delay_variable{L"HALVORIN_TOOL_DELAY_MS", std::nullopt};
    fs::path runs = folder.path() / "tasklist-runs.txt";
    ScopedVariable runs_variable{L"HALVORIN_TASKLIST_RUNS", runs.native()};
    ScopedVariable tasklist_delay_variable{L"HALVORIN_TASKLIST_DELAY_MS", std::nullopt};
    const fs::path fake_client = beside_this_program(L"halvorin_fake_client.exe");
    WindowsProcesses processes{beside_this_program(L"tasklist_double.exe"),
                               beside_this_program(L"taskkill_double.exe")};
    std::vector<std::uint32_t> started;
    std::size_t clients = 0;
};

TEST_F(WindowsProcessesTest, ArgumentsArriveExactlyOneEach) {
    // Windows hands a program one command line, so each argument must be quoted such that the
    // client splits it back. Two backslashes at the end of "a b" have to be written as four, or
    // they would escape the closing quote. The empty argument vanishes without quotes, and
    // "%PATH%" would change if a command shell were in between.
    const std::vector<std::string> arguments = {
        "--connect", "123456789",    "--password", "say \"hi\"",    "back\\slash\\",
        "two words", "tab\there",    "비밀번호",   "-leading-dash", "",
        "x\"",       "$HOME;`id`|*", "%PATH%",     "\\\\\"",        "a b\\\\"};
    const auto pid = start_client(ClientEnd::ExitsAtOnce, arguments);
    // Once the client has ended, its log line is complete.
    ASSERT_TRUE(eventually([&] { return has_ended(pid); }));
    // The raw strings join into one element: one call of the client, one line, with quotes and
    // backslashes escaped as in JSON.
    EXPECT_EQ(lines_of(log),
              std::vector<std::string>{R"(["--connect","123456789","--password","say \"hi\"",)"
                                       R"("back\\slash\\","two words","tab\there","비밀번호",)"
                                       R"("-leading-dash","","x\"","$HOME;`id`|*","%PATH%",)"
                                       R"("\\\\\"","a b\\\\"])"});
}

TEST_F(WindowsProcessesTest, OurClientsAreWatchedThroughTheirHandlesUntilTheirEnd) {
    const fs::path cmd = system_program(L"cmd.exe");
    struct Case {
        const char* name;
        std::function<std::uint32_t()> start;
        bool killed;
        int status;
    };
    const std::vector<Case> cases = {
        {"exits 0", [&] { return start_client(ClientEnd::ExitsAtOnce); }, false, 0},
        {"exits 3",
         [&] {
             return start_program(cmd, {"/c", "exit", "3"});
         },
         false, 3},
        {"killed", [&] { return start_client(ClientEnd::StaysAlive); }, true, 1},
    };
    for (const Case& c : cases) {
        const std::uint32_t pid = c.start();
        if (c.killed) {
            EXPECT_TRUE(processes.is_running(pid)) << c.name;
            EXPECT_EQ(processes.end_of(pid).kind, ProcessEnd::Kind::Unknown) << c.name;
            processes.kill(pid);
            EXPECT_TRUE(has_ended(pid)) << c.name << ": kill returns once it is gone";
        }
        ASSERT_TRUE(eventually([&] { return !processes.is_running(pid); })) << c.name;
        const ProcessEnd end = processes.end_of(pid);
        EXPECT_EQ(end.kind, ProcessEnd::Kind::Exited) << c.name;
        EXPECT_EQ(end.code, c.status) << c.name;
        EXPECT_TRUE(number_in_use(pid)) << c.name << ": the ended client's number is held";
    }
    EXPECT_FALSE(fs::exists(tool_log)) << "no tool ran";
}

TEST_F(WindowsProcessesTest, AProcessStartedElsewhereIsWatchedThroughAHandleOpenedOnFirstUse) {
    std::uint32_t ending = 0;
    std::uint32_t killed = 0;
    {
        WindowsProcesses elsewhere{fs::path(), fs::path()};
        ending = elsewhere.start(fake_client, {}).value();
        killed = elsewhere.start(fake_client, {}).value();
    }
    started = {ending, killed};
    await_clients(2);
    EXPECT_TRUE(processes.is_running(ending));
    EXPECT_TRUE(processes.is_running(killed));
    EXPECT_EQ(processes.end_of(ending).kind, ProcessEnd::Kind::Unknown);

    testing::terminate(ending); // with status 1, as the copy's operator might end it
    EXPECT_FALSE(processes.is_running(ending));
    EXPECT_EQ(processes.end_of(ending).kind, ProcessEnd::Kind::Exited);
    EXPECT_EQ(processes.end_of(ending).code, 1);

    processes.kill(killed);
    EXPECT_TRUE(has_ended(killed));
    EXPECT_FALSE(processes.is_running(killed));
    EXPECT_EQ(processes.end_of(killed).kind, ProcessEnd::Kind::Exited);
    EXPECT_FALSE(fs::exists(tool_log)) << "no tool ran";
}

// Once released, a number may pass to another program at any time: it is answered as a process
// we never met, and nothing of the one we watched is left.
TEST_F(WindowsProcessesTest, AReleasedNumberIsGivenBackAndNoLongerOurs) {
    const fs::path cmd = system_program(L"cmd.exe");
    // Neither is asked about before the checks: the handle is kept from the start.
    const std::uint32_t kept = start_program(cmd, {"/c", "exit", "3"});
    ASSERT_TRUE(eventually([&] { return has_ended(kept); }));
    const std::uint32_t released = start_program(cmd, {"/c", "exit", "3"});
    ASSERT_TRUE(eventually([&] { return has_ended(released); }));

    processes.release(released);
    // Ended before it, the kept one is past any hold of the system's own by then.
    ASSERT_TRUE(eventually([&] { return !number_in_use(released); }))
        << "the number is free for another process";
    EXPECT_TRUE(number_in_use(kept)) << "held by us";
    EXPECT_EQ(processes.end_of(kept).kind, ProcessEnd::Kind::Exited);
    EXPECT_EQ(processes.end_of(kept).code, 3);
    EXPECT_FALSE(processes.is_running(released));
    EXPECT_EQ(processes.end_of(released).kind, ProcessEnd::Kind::Unknown);

    const std::uint32_t alive = start_client(ClientEnd::StaysAlive);
    processes.release(alive);
    EXPECT_TRUE(processes.is_running(alive)) << "met again through a new handle";
    testing::terminate(alive);
    EXPECT_FALSE(processes.is_running(alive));
    EXPECT_EQ(processes.end_of(alive).kind, ProcessEnd::Kind::Exited);
    EXPECT_FALSE(fs::exists(tool_log)) << "no tool ran";
}

// One tasklist lists every process, so one run answers for all that refuse a handle, and the
// caller gets the last answer while the next is asked for.
TEST_F(WindowsProcessesTest, ProcessesThatRefuseAHandleAreAnsweredFromOneTasklistAtATime) {
    std::vector<std::unique_ptr<RefusingClient>> refusing;
    for (int i = 0; i < 6; ++i) {
        refusing.push_back(refusing_client());
    }
    for (std::size_t i = 0; i < refusing.size(); i += 2) {
        refusing[i]->end();
    }
    for (const auto& client : refusing) {
        EXPECT_TRUE(processes.is_running(client->pid())) << "not yet asked counts as running";
    }
    unsigned rounds = 1;
    const auto answered = [&] {
        ++rounds;
        bool right = true;
        for (const auto& client : refusing) {
            right = processes.is_running(client->pid()) != client->ended() && right;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return right;
    };
    ASSERT_TRUE(eventually(answered));
    EXPECT_GE(tasklist_runs(), 1U);
    EXPECT_LE(tasklist_runs(), rounds + 1) << "at most one run under way and one asked for";
    for (const std::string& line : lines_of(tool_log)) {
        EXPECT_EQ(line, call("tasklist", {"/NH", "/FO", "CSV"}));
    }
    for (const auto& client : refusing) {
        EXPECT_EQ(processes.end_of(client->pid()).kind, ProcessEnd::Kind::Unknown);
    }
}

TEST_F(WindowsProcessesTest, ASlowTasklistNeverHoldsUpTheCaller) {
    const auto client = refusing_client();
    tasklist_delay_variable.set(slow_tool_ms);
    auto slow = std::make_unique<WindowsProcesses>(beside_this_program(L"tasklist_double.exe"),
                                                   beside_this_program(L"taskkill_double.exe"));
    bool running = false;
    EXPECT_TRUE(returns_in_time([&] { running = slow->is_running(client->pid()); }));
    EXPECT_TRUE(running);
    ASSERT_TRUE(eventually([&] { return tasklist_runs() == 1; })) << "the slow run is under way";
    EXPECT_TRUE(returns_in_time([&] { running = slow->is_running(client->pid()); }));
    EXPECT_TRUE(running) << "the last answer stands";
    EXPECT_TRUE(returns_in_time([&] { slow.reset(); })) << "the slow run is ended, not awaited";
}

TEST_F(WindowsProcessesTest, KillOfAProcessThatRefusesAHandleWaitsForTaskkill) {
    const auto client = refusing_client();
    delay_variable.set(L"300");
    processes.kill(client->pid());
    // The stand-in logs its call only after its pause and its work.
    EXPECT_EQ(lines_of(tool_log), std::vector<std::string>{call(
                                      "taskkill", {"/PID", std::to_string(client->pid()), "/F"})});
    EXPECT_TRUE(client->ended());
    EXPECT_FALSE(processes.is_running(client->pid()));
}

TEST_F(WindowsProcessesTest, StartFailuresGiveTheSystemsDescription) {
    const fs::path a_folder = folder.path() / "client.exe";
    fs::create_directory(a_folder);
    const fs::path not_a_program = folder.path() / "text.exe";
    write_text(not_a_program, "echo hi\r\n");
    struct Case {
        fs::path program;
        std::vector<std::string> arguments;
        std::vector<DWORD> codes; // any of these
    };
    // Each case fails at a different point: no file, no folder, a folder in place of a program, a
    // file that is no program, and an argument with a zero inside. The length 9 keeps that zero in
    // the string; in a command line it would end the text after "cut".
    const std::vector<Case> cases = {
        {folder.path() / "missing.exe", {}, {ERROR_FILE_NOT_FOUND}},
        {folder.path() / "no" / "client.exe", {}, {ERROR_PATH_NOT_FOUND}},
        // Windows refuses a folder as access denied, Wine as an invalid handle.
        {a_folder, {}, {ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE}},
        {not_a_program, {}, {ERROR_BAD_EXE_FORMAT}},
        {fake_client, {std::string("cut\0short", 9)}, {ERROR_INVALID_PARAMETER}},
    };
    for (const Case& c : cases) {
        const auto result = processes.start(c.program, c.arguments);
        // The message is built only when the assertion fails, which is when the result holds a
        // process number to print.
        ASSERT_FALSE(result) << c.program << " started as " << *result;
        std::vector<std::string> expected;
        for (const DWORD code : c.codes) {
            expected.push_back(describe_os_error(static_cast<int>(code)));
        }
        EXPECT_NE(std::find(expected.begin(), expected.end(), result.error()), expected.end())
            << c.program << ": " << result.error();
    }
    // The last case names the real fake client, which would have written this file had it been
    // started.
    EXPECT_FALSE(fs::exists(log)) << "nothing ran";
}

TEST_F(WindowsProcessesTest, ToolsThatCannotStartMeanNotRunningAndNothingKilled) {
    const auto refusing = refusing_client();
    const auto pid = start_client(ClientEnd::StaysAlive);
    WindowsProcesses without_tools(folder.path() / "tasklist.exe", folder.path() / "taskkill.exe");
    EXPECT_TRUE(without_tools.is_running(refusing->pid())) << "not asked yet";
    EXPECT_TRUE(eventually([&] { return !without_tools.is_running(refusing->pid()); }));
    without_tools.kill(refusing->pid());
    EXPECT_FALSE(refusing->ended());
    EXPECT_TRUE(without_tools.is_running(pid)) << "a handle needs no tool";
    EXPECT_TRUE(processes.is_running(pid));
}

// Copies of the fake client named like the tools, planted where a search for the bare names
// would look first; they log their calls as the client logs its arguments.
class PlantedTools {
  public:
    explicit PlantedTools(std::vector<fs::path> folders) : m_folders(std::move(folders)) {
        for (const fs::path& planted_folder : m_folders) {
            for (const wchar_t* name : {L"tasklist.exe", L"taskkill.exe"}) {
                fs::copy_file(beside_this_program(L"halvorin_fake_client.exe"),
                              planted_folder / name, fs::copy_options::overwrite_existing);
            }
        }
    }
    // A copy would delete the planted files when it ended, while the first object still counted on
    // them.
    PlantedTools(const PlantedTools&) = delete;
    PlantedTools& operator=(const PlantedTools&) = delete;
    ~PlantedTools() {
        for (const fs::path& planted_folder : m_folders) {
            // Errors are swallowed because an exception leaving a destructor would end the whole
            // test program.
            std::error_code ignored;
            fs::remove(planted_folder / "tasklist.exe", ignored);
            fs::remove(planted_folder / "taskkill.exe", ignored);
        }
    }

  private:
    std::vector<fs::path> m_folders;
};

TEST_F(WindowsProcessesTest, TheSystemsToolsRunNeverAPlantedFile) {
    const auto listed = refusing_client();
    const auto killed = refusing_client();

    TemporaryFolder current;
    const fs::path previous = fs::current_path();
    fs::current_path(current.path());
    {
        const PlantedTools planted({beside_this_program(L"").parent_path(), current.path()});
        exit_variable.set(L"1");
        WindowsProcesses system_tools;
        EXPECT_TRUE(system_tools.is_running(listed->pid()));
        listed->end();
        // Only a tool's answer can change the first one.
        EXPECT_TRUE(eventually([&] { return !system_tools.is_running(listed->pid()); }));
        system_tools.kill(killed->pid());
        EXPECT_TRUE(killed->ended()) << "the system's taskkill ended the client";
    }
    fs::current_path(previous);
    EXPECT_EQ(lines_of(log), (std::vector<std::string>{"[]", "[]"})) << "a planted tool ran";
}

} // namespace
} // namespace halvorin
