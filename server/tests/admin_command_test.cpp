/*
 * Runs the real admin program through the shell, against a database that a test service uses or
 * has used, and compares its output with what the HTTP API then answers. admin() builds the
 * command line from the service's options and returns the exit status and both output streams;
 * json_of() checks and parses the JSON form. The AdminCommand tests work beside a running service.
 * The Backup tests also stop it, since a restore needs the database to itself and the move to
 * PostgreSQL ends in a new service.
 */
#include "support/running_service.h"
#include "support/temporary_folder.h"
#include "support/test_database.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

using halvorin::account::Options;
using halvorin::account::testing::Api;
using halvorin::account::testing::database_url_for;
using halvorin::account::testing::RunningService;
using halvorin::account::testing::TemporaryFolder;
using halvorin::account::testing::testing_postgresql;

// What one run of the program left behind. A status of -1 means that it could not be started or
// did not exit normally.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// For the shell, in single quotes.
std::string shell_word(const std::string& text) {
    // A single quote cannot stand inside single quotes, so each one closes the word, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string word;
    word.reserve(text.size() + 2);
    word.push_back('\'');
    for (const char c : text) {
        if (c == '\'') {
            word.append("'\\''");
        } else {
            word.push_back(c);
        }
    }
    word.push_back('\'');
    return word;
}

// The real program's admin command, with the database options of the service given.
Outcome admin(const Options& service, const std::vector<std::string>& arguments,
              const std::string& input = "") {
    // popen() hands over standard output only, so standard error goes to a file here. The folder
    // must live until that file has been read.
    const TemporaryFolder scratch;
    const auto errors = scratch.path() / "stderr";
    // Appended piece by piece: GCC 12 takes a text + string here for an overlapping copy.
    std::vector<std::string> words{
        "printf", "%s", shell_word(input), "|", shell_word(HALVORIN_ACCOUNT_PROGRAM), "admin"};
    for (const auto& argument : arguments) {
        words.push_back(shell_word(argument));
    }
    // The database and key options come after the test's own arguments, so even a case without a
    // command still carries them.
    words.emplace_back("--database");
    // A database URL wins over the file path, so the program opens the same store as the service.
    words.push_back(shell_word(service.database_url.empty() ? service.database.string()
                                                            : service.database_url));
    words.emplace_back("--key-file");
    words.push_back(shell_word(service.key_file.string()));
    // The redirection sign stays outside the quotes, or the shell would pass it on as an argument.
    // It applies to the admin program, the last in the pipe.
    words.push_back("2>" + shell_word(errors.string()));
    std::string command;
    for (const auto& word : words) {
        command.append(word).push_back(' ');
    }
    std::FILE* pipe = ::popen(command.c_str(), "r");
    Outcome outcome;
    char buffer[4096];
    // Reads to the end before pclose(), so the program cannot block on a full pipe. Longer lines
    // arrive in pieces and are joined again.
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        outcome.out += buffer;
    }
    // The shell reports the status of the last command in a pipe, which is the admin program's and
    // not printf's.
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream file(errors);
    std::stringstream text;
    text << file.rdbuf();
    outcome.err = text.str();
    return outcome;
}

nlohmann::json json_of(const Outcome& outcome) {
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // With exceptions off, output that is not JSON gives a discarded value instead of a throw from
    // the parser.
    return nlohmann::json::parse(outcome.out, nullptr, false);
}

// Ids, names and numbers depend on the index alone, so two lists of the same length describe the
// same PCs and differ only in the shared password. The backup test uses that password to mark
// which push a list came from.
nlohmann::json numbered_pcs(int count, const std::string& password) {
    nlohmann::json list = nlohmann::json::array();
    for (int index = 0; index < count; ++index) {
        list.push_back({{"id", "pc-" + std::to_string(index)},
                        {"name", "PC " + std::to_string(index)},
                        {"rustdesk_id", std::to_string(100000000 + index)},
                        {"password", password},
                        {"auto_connect", false}});
    }
    return list;
}

// A fixed id, so that separate sign-ins count as one machine, even across the copy to PostgreSQL.
const std::string admin_machine = "6f1c2d3e-4a5b-4c6d-8e7f-9a0b1c2d3e4f";

// All of it while the service runs, against the store the tests run on: another process
// changes the accounts under the service, which must follow at its next request.
TEST(AdminCommand, ListsDisablesEnablesAndRevokesWhileTheServiceRuns) {
    RunningService service;
    Api api(service);
    // Registration and the named sign-in below are kept apart on purpose: they give kim two
    // machines, which the listing must count.
    ASSERT_EQ(api.register_account("kim", "pass1234").status, 201);
    const std::string kim_token = api.sign_in_on(admin_machine, "kim", "pass1234").body["token"];
    ASSERT_EQ(api.push(kim_token, numbered_pcs(2, "pw")).status, 200);
    const std::string lee_token = api.new_account("lee");

    const auto listed = json_of(admin(service.options(), {"list", "--json"}));
    // Stops the test here if an account is missing, since the checks below index into the list.
    ASSERT_EQ(listed.size(), 2U) << listed;
    EXPECT_EQ(listed[0]["name"], "kim");
    EXPECT_EQ(listed[0]["pcs"], 2);
    EXPECT_EQ(listed[0]["machines"], 2); // the registration's and the named machine's
    EXPECT_EQ(listed[0]["disabled"], false);
    EXPECT_TRUE(listed[0]["last_seen"].is_string());
    EXPECT_EQ(listed[1]["name"], "lee");
    const auto plain = admin(service.options(), {"list"});
    EXPECT_EQ(plain.status, 0);
    // rfind with position 0 asks whether the text starts with NAME, the heading; the newline in
    // the next check means that kim's row begins its line.
    EXPECT_EQ(plain.out.rfind("NAME", 0), 0U) << plain.out;
    EXPECT_NE(plain.out.find("\nkim "), std::string::npos) << plain.out;

    // The name is given in capitals and answered as kim: the lookup ignores letter case, and the
    // reply shows the stored spelling.
    EXPECT_EQ(json_of(admin(service.options(), {"disable", "KIM", "--json"})),
              (nlohmann::json{{"name", "kim"}, {"disabled", true}}));
    // The running service refuses the old token at once, without a restart.
    EXPECT_EQ(api.pull(kim_token).status, 401);
    const auto refused = api.sign_in("kim", "pass1234");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body["error"], "사용이 중지된 계정입니다. 관리자에게 문의하세요");
    // A guesser learns nothing: a wrong password answers as ever.
    EXPECT_EQ(api.sign_in("kim", "wrong-one").status, 401);
    // Another account is untouched by the disabling.
    EXPECT_EQ(api.pull(lee_token).status, 200);
    EXPECT_EQ(json_of(admin(service.options(), {"list", "--json"}))[0]["disabled"], true);

    const auto enabled = admin(service.options(), {"enable", "kim"});
    EXPECT_EQ(enabled.out, "enabled kim\n");
    const auto again = api.sign_in("kim", "pass1234");
    ASSERT_EQ(again.status, 200);
    // Both PCs pushed before the disabling are still there afterwards.
    EXPECT_EQ(api.pull(again.body["token"]).body.size(), 2U);

    EXPECT_EQ(admin(service.options(), {"revoke", "lee"}).status, 0);
    EXPECT_EQ(api.pull(lee_token).status, 401);
    // Revoking ended lee's token but left the password and the account usable.
    EXPECT_EQ(api.sign_in("lee", "pass1234").status, 200);
}

TEST(AdminCommand, ResetPasswordPrintsANewOneOnceAndEndsEverySignIn) {
    RunningService service;
    Api api(service);
    const std::string first = api.new_account("park");
    // A second sign-in, so that the reset has more than one to end.
    const std::string second = api.sign_in("park", "pass1234").body["token"];

    const auto reset = admin(service.options(), {"reset-password", "park"});
    ASSERT_EQ(reset.status, 0) << reset.err;
    ASSERT_EQ(reset.out.size(), 21U) << reset.out; // the password and its line's end
    // Takes the 20 characters before the newline, to sign in with exactly what was printed.
    const std::string password = reset.out.substr(0, 20);
    EXPECT_EQ(api.pull(first).status, 401);
    EXPECT_EQ(api.pull(second).status, 401);
    EXPECT_EQ(api.sign_in("park", "pass1234").status, 401);
    EXPECT_EQ(api.sign_in("park", password).status, 200);

    const auto json = json_of(admin(service.options(), {"reset-password", "park", "--json"}));
    // A second reset makes a new password instead of repeating the first.
    EXPECT_NE(json["password"], password);
    EXPECT_EQ(api.sign_in("park", json["password"]).status, 200);
}

// Every failure: a status that is not 0, one line on standard error, nothing on standard out.
TEST(AdminCommand, DeleteAsksUnlessYesAndEveryFailureSaysOneLine) {
    RunningService service;
    Api api(service);
    const std::string token = api.new_account("choi");
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::string says;
    };
    // Status 1 is a well-formed command that fails on the data, such as an unknown account; status
    // 2 is a command line that cannot be carried out as given. Piping the name into delete does
    // not confirm it: without --yes it is refused.
    const std::vector<Case> cases = {
        {{"disable", "nobody"}, "", 1, "no account named nobody"},
        {{"disable"}, "", 2, "disable needs one account name"},
        {{"frobnicate", "choi"}, "", 2, "unknown command frobnicate"},
        {{"delete", "choi"}, "choi\n", 2, "give --yes"},
        {{"list", "--threads", "many"}, "", 2, "--threads must be a whole number"},
        {{"copy"}, "", 2, "copy needs --to"},
        {{"--json"}, "", 2, "a command is needed"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.says);
        const auto outcome = admin(service.options(), each.arguments, each.input);
        EXPECT_EQ(outcome.status, each.status);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err.rfind("halvorin-account admin: ", 0), 0U) << outcome.err;
        EXPECT_NE(outcome.err.find(each.says), std::string::npos) << outcome.err;
        // Exactly one newline means one line of text, so a usage page after the message would fail
        // here.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
    // None of the failed commands, the unconfirmed delete among them, touched the account.
    EXPECT_EQ(api.pull(token).status, 200);

    Options missing = service.options();
    missing.database = service.folder() / "nowhere" / "accounts.sqlite3";
    // Only a file store can be missing in this way. Even the folder does not exist, and listing
    // must report that without creating the database.
    if (missing.database_url.empty()) {
        const auto outcome = admin(missing, {"list"});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find("no database at"), std::string::npos) << outcome.err;
        EXPECT_FALSE(std::filesystem::exists(missing.database));
    }

    const auto deleted = admin(service.options(), {"delete", "choi", "--yes"});
    EXPECT_EQ(deleted.out, "deleted choi\n");
    EXPECT_EQ(api.pull(token).status, 401);
    EXPECT_EQ(api.sign_in("choi", "pass1234").status, 401);
    EXPECT_EQ(json_of(admin(service.options(), {"list", "--json"})).size(), 0U);
}

// Options for the SQLite file in this folder, even when the tests otherwise run on PostgreSQL:
// with the URL empty, admin() passes the file path.
Options sqlite_only(const std::filesystem::path& folder) {
    Options options = halvorin::account::testing::test_options(folder);
    options.database_url.clear();
    return options;
}

// Pushes go on while the copies are made; each copy, put back, is one push's whole list.
TEST(Backup, CopiesTakenUnderLoadRestoreWholeOnlyOnceTheServiceHasStopped) {
    if (testing_postgresql()) {
        GTEST_SKIP() << "SQLite only: PostgreSQL has pg_dump";
    }
    const TemporaryFolder folder;
    const auto backups = folder.path() / "backups";
    std::filesystem::create_directories(backups);
    std::string token;
    {
        // This block limits the service's life: it stops at the closing brace, which the restores
        // further down depend on.
        RunningService service(folder.path(), [](Options&) {});
        Api api(service);
        token = api.new_account("backup");
        std::atomic<bool> done = false;
        std::atomic<int> pushed = 0;
        std::thread writer([&] {
            // The thread has its own Api object and shares only the two atomics and the token,
            // which no longer changes.
            Api writing(service);
            for (int generation = 1; !done; ++generation) {
                // All 50 PCs of a push carry the same generation in their password, so a copy that
                // mixed two pushes would show two different passwords.
                if (writing.push(token, numbered_pcs(50, "gen-" + std::to_string(generation)))
                        .status == 200) {
                    pushed = generation;
                }
            }
        });
        // Waits for three accepted pushes, so that the copies start with data present and the
        // writer at work.
        while (pushed < 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (int copy = 0; copy < 3; ++copy) {
            const auto made = admin(service.options(),
                                    {"backup", (backups / (std::to_string(copy) + ".sqlite3"))});
            EXPECT_EQ(made.status, 0) << made.err;
        }
        done = true;
        // The writer uses the service and the atomics by reference, so it must end before they go.
        writer.join();
        // Masks out all but the bits for other users: 0600 leaves none, 0644 would leave read.
        EXPECT_EQ((std::filesystem::status(backups / "0.sqlite3").permissions() &
                   std::filesystem::perms::others_all),
                  std::filesystem::perms::none);
        // The service still runs and holds its lock on the database, so the restore must be
        // refused.
        const auto refused = admin(service.options(), {"restore", backups / "1.sqlite3"});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("stop it first"), std::string::npos) << refused.err;
    }
    const Options stopped = sqlite_only(folder.path());
    // A file that is no database is refused, and the good restores that follow still work.
    std::ofstream(backups / "junk.sqlite3") << "not a database";
    EXPECT_EQ(admin(stopped, {"restore", backups / "junk.sqlite3"}).status, 1);
    // Each copy replaces the one restored before it and is then served by a new service, which
    // stops at the end of the round. The token was made before the first copy, so it is valid in
    // all three.
    for (int copy = 0; copy < 3; ++copy) {
        SCOPED_TRACE(copy);
        const auto restored =
            admin(stopped, {"restore", backups / (std::to_string(copy) + ".sqlite3")});
        ASSERT_EQ(restored.status, 0) << restored.err;
        RunningService service(folder.path(), [](Options&) {});
        const auto pulled = Api(service).pull(token);
        ASSERT_EQ(pulled.status, 200);
        ASSERT_EQ(pulled.body.size(), 50U);
        for (const auto& pc : pulled.body) {
            // Comparing with the first PC is enough: which generation a copy caught does not
            // matter, only that it is a single one.
            EXPECT_EQ(pc["password"], pulled.body[0]["password"]);
        }
    }
}

// From one SQLite file to PostgreSQL, then served there under the same key: the PCs' sealed
// passwords open, the disabled account stays so, and new rows take numbers of their own.
TEST(Backup, CopyMovesEveryAccountFromSqliteToPostgreSql) {
    if (!testing_postgresql() || !halvorin::account::testing::cluster_url()) {
        GTEST_SKIP() << "needs the PostgreSQL test cluster";
    }
    const TemporaryFolder from;
    const Options sqlite = sqlite_only(from.path());
    {
        // Clears the URL so that the source is served from SQLite, although this test runs only
        // where PostgreSQL is set up.
        RunningService service(from.path(), [](Options& options) { options.database_url.clear(); });
        Api api(service);
        ASSERT_EQ(api.register_account("kim", "pass1234").status, 201);
        const std::string token = api.sign_in_on(admin_machine, "kim", "pass1234").body["token"];
        auto pcs = numbered_pcs(3, "secret");
        // Tags on one PC give the copy a nested value to carry over, and the last part of the test
        // something to remove.
        pcs[1]["tags"] = {"매장", "POS"};
        ASSERT_EQ(api.push(token, pcs).status, 200);
        api.new_account("lee");
        ASSERT_EQ(admin(service.options(), {"disable", "lee"}).status, 0);
    }
    const TemporaryFolder to;
    const std::string url = database_url_for(to.path());
    const auto copied = admin(sqlite, {"copy", "--to", url});
    ASSERT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(copied.out, "copied 2 accounts\n");
    // A second copy must be refused because the target is no longer empty.
    const auto twice = admin(sqlite, {"copy", "--to", url});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("holds accounts already"), std::string::npos) << twice.err;

    RunningService service(to.path(), [&](Options& options) {
        options.database_url = url;
        // The passwords were sealed under the source's key, so the new service must use that file
        // to open them.
        options.key_file = sqlite.key_file;
    });
    Api api(service);
    // The same machine id as before the copy, so this sign-in meets the machine that came over
    // with its account.
    const auto kim = api.sign_in_on(admin_machine, "kim", "pass1234");
    ASSERT_EQ(kim.status, 200);
    const auto pulled = api.pull(kim.body["token"]);
    ASSERT_EQ(pulled.status, 200);
    ASSERT_EQ(pulled.body.size(), 3U);
    EXPECT_EQ(pulled.body[0]["id"], "pc-0");
    EXPECT_EQ(pulled.body[0]["password"], "secret");
    EXPECT_EQ(pulled.body[1]["tags"], nlohmann::json({"매장", "POS"}));
    // The machine's base of the tags came too: its removal of one is a change.
    auto retagged = numbered_pcs(3, "secret");
    // Leaves out POS, one of the two tags that were copied; the pull below must no longer show it.
    retagged[1]["tags"] = {"매장"};
    ASSERT_EQ(api.push(kim.body["token"], retagged).status, 200);
    EXPECT_EQ(api.pull(kim.body["token"]).body[1]["tags"], nlohmann::json({"매장"}));
    // The password is right, so 403 rather than 401 shows that lee is still disabled.
    EXPECT_EQ(api.sign_in("lee", "pass1234").status, 403);
    // A new account and two PCs are inserted after the copied rows; numbering that began again
    // from the start would collide with them.
    const std::string park = api.new_account("park");
    EXPECT_EQ(api.push(park, numbered_pcs(2, "other")).status, 200);
    EXPECT_EQ(api.pull(park).body.size(), 2U);
}

} // namespace
