/*
 * Starts the server program as a child process and judges it from outside, by its first error
 * line, its HTTP replies and its exit status. A test that needs a running server waits for that
 * first line before doing anything else, then sends SIGTERM and waits for the exit. The statuses
 * checked are 0 for a normal end, 1 for a refused key file and 2 for a bad command line.
 */
#include "support/child_process.h"
#include "support/temporary_folder.h"

#include <csignal>
#include <gtest/gtest.h>
#include <httplib.h>
#include <regex>

namespace {

using halvorin::account::testing::ChildProcess;
using halvorin::account::testing::TemporaryFolder;
using namespace std::chrono_literals;

const std::string program = HALVORIN_ACCOUNT_PROGRAM;

TEST(Program, ServesUntilSigtermThenStopsCleanlyKeepingItsData) {
    const TemporaryFolder folder;
    const std::string data = (folder.path() / "data").string();
    // Both runs share one data folder. The first registers the user and expects 201; the second
    // only logs in and expects 200, which works only if the account survived the restart.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // Port 0 lets the system choose a free port, which is then read from the announced
        // address. The admin port is off because its default is a fixed number that could already
        // be taken.
        ChildProcess child({program, "--port", "0", "--data-dir", data, "--access-log", "off",
                            "--admin-listen", "off"});
        const auto line = child.read_error_line(20s);
        ASSERT_TRUE(line);
        std::smatch address;
        ASSERT_TRUE(std::regex_search(*line, address,
                                      std::regex("listening on http://127\\.0\\.0\\.1:(\\d+)/api")))
            << *line;
        httplib::Client client("127.0.0.1", std::stoi(address[1]));
        client.set_read_timeout(20);
        const std::string path = run == 0 ? "/api/auth/register" : "/api/auth/login";
        const auto reply =
            client.Post(path, R"({"username":"kim","password":"abcd"})", "application/json");
        // A reply without a value means the request itself failed, so this must hold before the
        // status is read.
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, run == 0 ? 201 : 200) << reply->body;

        child.send_signal(SIGTERM);
        EXPECT_EQ(child.wait(20s), 0);
    }
}

TEST(Program, AnswersHelpAndRefusesUnknownOrBadFlags) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string first_line;
    };
    const Case cases[] = {
        {{"--port", "70000", "--data-dir", "/tmp/unused"},
         2,
         "halvorin-account: --port must be a port number from 0 to 65535 (see --help)"},
        {{"--colour", "blue"}, 2, "halvorin-account: unknown option --colour (see --help)"},
        {{"--tls-cert", "a.pem", "--data-dir", "/tmp/unused"},
         2,
         "halvorin-account: --tls-cert and --tls-key go together (see --help)"},
    };
    for (const Case& item : cases) {
        std::vector<std::string> arguments{program};
        arguments.insert(arguments.end(), item.arguments.begin(), item.arguments.end());
        ChildProcess child(arguments);
        EXPECT_EQ(child.read_error_line(10s), item.first_line);
        EXPECT_EQ(child.wait(10s), item.status);
    }
    for (const char* question : {"--help", "--version"}) {
        ChildProcess answer({program, question});
        EXPECT_EQ(answer.wait(10s), 0) << question;
    }
}

TEST(Program, RefusesToStartWithAKeyFileOthersCanRead) {
    const TemporaryFolder folder;
    const auto key = folder.path() / "secret.key";
    {
        ChildProcess child({program, "--port", "0", "--data-dir", folder.path().string(),
                            "--access-log", "off", "--admin-listen", "off"});
        // Waiting for the first line keeps the signal from arriving while the program is still
        // starting. This run also creates the key file that is changed below.
        ASSERT_TRUE(child.read_error_line(20s));
        child.send_signal(SIGTERM);
        ASSERT_EQ(child.wait(20s), 0);
    }
    // Adds one permission bit and keeps the others. The call throws if the first run left no key
    // file.
    std::filesystem::permissions(key, std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    ChildProcess child(
        {program, "--port", "0", "--data-dir", folder.path().string(), "--admin-listen", "off"});
    const auto line = child.read_error_line(20s);
    ASSERT_TRUE(line);
    EXPECT_NE(line->find("chmod 600"), std::string::npos) << *line;
    EXPECT_EQ(child.wait(20s), 1);
}

} // namespace
