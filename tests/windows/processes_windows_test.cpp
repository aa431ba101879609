/*
 * Runs the process functions against real child processes: a fake client that logs its arguments,
 * and doubles of tasklist and taskkill that log their calls. The fixture names the log files in
 * environment variables, which a child copies when it is created, so a variable must be set before
 * the start it is meant for. Clients run on their own after the start, so tests wait for their end
 * or their log line before they judge. One test uses the system's real tools instead, with planted
 * copies nearby.
 */
#include "platform/files.h"
#include "platform/windows/processes_windows.h"
#include "support/test_environment.h"
#include "windows_test_support.h"

#include <algorithm>
#include <gtest/gtest.h>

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
        // The client gets this value at its creation; a later change of the variable does not
        // reach a client that already runs.
        exit_variable.set(end == ClientEnd::ExitsAtOnce ? L"1" : L"0");
        auto pid = processes.start(fake_client, arguments);
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and the caller gets 0.
        EXPECT_TRUE(pid) << pid.error();
        if (!pid) {
            return 0;
        }
        started.push_back(*pid);
        return *pid;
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

    // Members are built in the order of declaration, and both log paths and the variables below
    // use this folder, so it has to come first.
    TemporaryFolder folder;
    fs::path log = folder.path() / "arguments.log";
    fs::path tool_log = folder.path() / "tools.log";
    ScopedVariable log_variable{L"HALVORIN_FAKE_CLIENT_LOG", log.native()};
    ScopedVariable exit_variable{L"HALVORIN_FAKE_CLIENT_EXIT", std::nullopt};
    ScopedVariable tool_log_variable{L"HALVORIN_TOOL_LOG", tool_log.native()};
    ScopedVariable delay_variable{L"HALVORIN_TOOL_DELAY_MS", std::nullopt};
    const fs::path fake_client = beside_this_program(L"halvorin_fake_client.exe");
    WindowsProcesses processes{beside_this_program(L"tasklist_double.exe"),
                               beside_this_program(L"taskkill_double.exe")};
    std::vector<std::uint32_t> started;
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

TEST_F(WindowsProcessesTest, ProbesWithTasklistWhileAliveAndAfterTheEnd) {
    const auto staying = start_client(ClientEnd::StaysAlive);
    const auto ending = start_client(ClientEnd::ExitsAtOnce);
    EXPECT_TRUE(processes.is_running(staying));
    // Without this wait the client might still be on its way out, and the probe could rightly find
    // it running.
    ASSERT_TRUE(eventually([&] { return has_ended(ending); }));
    EXPECT_FALSE(processes.is_running(ending));
    EXPECT_TRUE(processes.is_running(staying));
    // Three questions give three calls in order, so no answer was remembered, not even for the
    // client asked about twice.
    EXPECT_EQ(lines_of(tool_log),
              (std::vector<std::string>{
                  call("tasklist", {"/FI", "PID eq " + std::to_string(staying), "/NH"}),
                  call("tasklist", {"/FI", "PID eq " + std::to_string(ending), "/NH"}),
                  call("tasklist", {"/FI", "PID eq " + std::to_string(staying), "/NH"})}));
}

TEST_F(WindowsProcessesTest, KillWaitsForTaskkillAndReturnsOnceTheClientIsGone) {
    const auto pid = start_client(ClientEnd::StaysAlive);
    // The log line shows that the client is up and running its own code before it is killed.
    ASSERT_TRUE(eventually([&] { return lines_of(log).size() == 1; }));
    // With this pause in the double, a kill that did not wait would return while the tool log is
    // still empty.
    delay_variable.set(L"300");
    processes.kill(pid);
    // The stand-in logs its call only after its pause and its work.
    EXPECT_EQ(lines_of(tool_log),
              std::vector<std::string>{call("taskkill", {"/PID", std::to_string(pid), "/F"})});
    EXPECT_TRUE(has_ended(pid));
    delay_variable.set(std::nullopt);
    EXPECT_FALSE(processes.is_running(pid));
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
    const auto pid = start_client(ClientEnd::StaysAlive);
    WindowsProcesses without_tools(folder.path() / "tasklist.exe", folder.path() / "taskkill.exe");
    // The client is alive, yet the answer is false: a caller cannot tell "has ended" from "could
    // not ask".
    EXPECT_FALSE(without_tools.is_running(pid));
    without_tools.kill(pid);
    EXPECT_FALSE(has_ended(pid));
    // The working doubles confirm that the client was there all along.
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
    const auto pid = start_client(ClientEnd::StaysAlive);
    ASSERT_TRUE(eventually([&] { return lines_of(log).size() == 1; }));

    TemporaryFolder current;
    const fs::path previous = fs::current_path();
    // A search for a bare program name looks in the program's own folder and then in the current
    // one, so both get planted files.
    fs::current_path(current.path());
    {
        const PlantedTools planted({beside_this_program(L"").parent_path(), current.path()});
        // A planted copy that was run by mistake would log its call and end at once instead of
        // staying alive.
        exit_variable.set(L"1");
        // Created after the planting, so a search done in the constructor would meet the planted
        // files as well.
        WindowsProcesses system_tools;
        (void)system_tools.is_running(pid); // the answer is the system tool's
        system_tools.kill(pid);
    }
    // Windows does not remove a folder that is a process's current one, so this has to come before
    // the temporary folder is destroyed.
    fs::current_path(previous);
    // The one line is the client's own from its start; a planted copy would have added another.
    EXPECT_EQ(lines_of(log).size(), 1U) << "a planted tool ran";
    EXPECT_TRUE(has_ended(pid)) << "the system's taskkill ended the client";
}

} // namespace
} // namespace halvorin
