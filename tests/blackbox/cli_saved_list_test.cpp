// halvorin-cli against a saved list that is not what it should be, and saves that fail.
#include "blackbox/cli_process.h"
#include "platform/files.h"
#include "support/test_environment.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>
#include <thread>

namespace halvorin::testing {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

struct Finished {
    int status;
    std::string output;
    std::string errors;
};

// A home folder per test, which HOME and XDG_CONFIG_HOME point into, so that the saved list lies
// inside it. `home` comes first because the paths and the environment are built from it.
struct SavedListFixture : ::testing::Test {
    TemporaryFolder home;
    fs::path app_folder = home.path() / "config" / "Halvorin Manager";
    fs::path list = app_folder / "connections.json";
    std::map<std::string, std::string> environment{
        {"HOME", home.path().string()},
        {"XDG_CONFIG_HOME", (home.path() / "config").string()},
    };

    // One command in a process of its own, which must end within a few seconds.
    Finished run(const std::string& command, const json& args = json::object()) {
        CliProcess cli({HALVORIN_CLI_PATH, command, args.dump()}, environment);
        cli.close_input();
        // Polls for up to 300 x 10 ms = 3 s before reading, since reading from a stuck command
        // would hang the test. Nothing is read meanwhile, so the output has to fit in the pipes.
        // An ended child is still a zombie here, which process_alive takes as gone.
        for (int i = 0; i < 300 && process_alive(cli.pid()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Killing it closes its pipe ends, so the reads and the wait below come back and the test
        // can go on to report.
        if (process_alive(cli.pid())) {
            ::kill(cli.pid(), SIGKILL);
            ADD_FAILURE() << command << " did not end within 3 s";
        }
        Finished result{0, cli.read_all_output(), cli.read_all_errors()};
        result.status = cli.wait();
        return result;
    }
    static json add(const std::string& name) {
        return {{"name", name}, {"rustdeskId", "1"}, {"autoConnect", false}};
    }
    static std::vector<std::string> names(const json& list) {
        std::vector<std::string> names;
        for (const json& record : list) {
            names.push_back(record["name"]);
        }
        return names;
    }
    std::vector<fs::path> kept_aside() const {
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(app_folder)) {
            if (entry.path().filename().string().starts_with("connections.json.unreadable-")) {
                kept.push_back(entry.path());
            }
        }
        return kept;
    }
};

// A path that cannot be examined gives 0, which differs from the expected 0700, so a missing
// folder fails the check.
unsigned access_bits(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0U;
}

// Each row puts something at the list's path that a plain read would not cope with: a FIFO blocks
// its reader until a writer comes, and /dev/zero has no end. The command must still end in time,
// name the reason, save the new record and keep what it found under another name.
TEST_F(SavedListFixture, AnythingButARegularFileOfAtMost64MbIsKeptAsideWithoutWaiting) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string reason;
        std::function<bool(const fs::path&)> kept_as_made;
    };
    const std::vector<Case> cases{
        {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); },
         "not a regular file but a FIFO",
         [](const fs::path& kept) { return fs::is_fifo(fs::symlink_status(kept)); }},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         "not a regular file but a character device",
         [](const fs::path& kept) {
             return fs::is_symlink(kept) && fs::read_symlink(kept) == "/dev/zero";
         }},
        {"a sparse file past 64 MB",
         [](const fs::path& p) {
             // resize_file needs an existing file; it then grows to one byte past the limit
             // without 64 MB being written.
             write_text(p, "");
             fs::resize_file(p, most_bytes_read + 1);
         },
         "larger than 64 MB",
         [](const fs::path& kept) { return fs::file_size(kept) == most_bytes_read + 1; }},
    };
    for (const Case& c : cases) {
        // Files kept aside by the row before would spoil the count of one below.
        fs::remove_all(app_folder);
        fs::create_directories(app_folder);
        c.make(list);
        const Finished added = run("add_connection", add("a"));
        EXPECT_EQ(added.status, 0) << c.what;
        EXPECT_EQ(added.errors, "cannot read " + list.string() + ": " + c.reason +
                                    "; the list starts empty and the file is kept aside before "
                                    "it is replaced\n")
            << c.what;
        EXPECT_EQ(names(json::parse(read_text(list))), std::vector<std::string>{"a"}) << c.what;
        const auto kept = kept_aside();
        ASSERT_EQ(kept.size(), 1U) << c.what;
        EXPECT_TRUE(c.kept_as_made(kept[0])) << c.what;
    }
}

// Three obstacles to saving, each tried on a --stdin session and, where it also stops a fresh
// process, on a single command. A session answers the change with the error, keeps the record in
// memory and exits with 1; a single command prints only the error and exits with 1. The file still
// holds just the first record.
TEST_F(SavedListFixture, AChangeThatCannotBeSavedIsAFailureInBothForms) {
    struct Case {
        const char* what;
        std::function<void()> block;
        std::function<void()> mend;
        std::string reason;
        // Root writes through permissions.
        bool only_permissions_stop_it;
        // A folder found at start is kept aside like any list we cannot read, and the save
        // goes through; only one that appears during a run stops it.
        bool fails_from_the_start;
    };
    // Beside the application folder and not in it, because one row moves that whole folder here.
    const fs::path away = home.path() / "away";
    const std::vector<Case> cases{
        {"the folder is read-only", [&] { ::chmod(app_folder.c_str(), 0500); },
         [&] { ::chmod(app_folder.c_str(), 0700); }, "Permission denied (os error 13)", true, true},
        {"connections.json is a folder",
         [&] {
             fs::rename(list, away);
             write_text(list / "blocker", "");
         },
         [&] {
             fs::remove_all(list);
             fs::rename(away, list);
         },
         "Is a directory (os error 21)", false, false},
        {"the application folder is a file",
         [&] {
             fs::rename(app_folder, away);
             write_text(app_folder, "");
         },
         [&] {
             fs::remove(app_folder);
             fs::rename(away, app_folder);
         },
         "cannot create the folder " + app_folder.string() + ": File exists (os error 17)", false,
         true},
    };
    for (const Case& c : cases) {
        fs::remove_all(app_folder);
        const std::string failure = "cannot save " + list.string() + ": " + c.reason;
        {
            CliProcess cli({HALVORIN_CLI_PATH, "--stdin"}, environment);
            const auto ask = [&](const std::string& command, const json& args) {
                return json::parse(cli.ask(json{{"command", command}, {"args", args}}.dump()));
            };
            // This save must work: it makes the folder and the file that `block` then moves or
            // locks.
            ASSERT_TRUE(ask("add_connection", add("a")).contains("ok")) << c.what;
            c.block();
            // For a user whom permissions do not stop, the save would succeed and the row prove
            // nothing. `mend` gives the folder its write permission back before the next row
            // clears it.
            if (c.only_permissions_stop_it && can_create_file_in(app_folder)) {
                std::cout << "[ SKIPPED  ] row \"" << c.what
                          << "\": this user writes into a read-only folder\n";
                c.mend();
                continue;
            }
            EXPECT_EQ(ask("add_connection", add("b")), (json{{"error", failure}})) << c.what;
            EXPECT_EQ(names(ask("get_connections", json::object())["ok"]),
                      (std::vector<std::string>{"a", "b"}))
                << c.what << ": the record stays for the rest of the run";
            cli.close_input();
            EXPECT_EQ(cli.wait(), 1) << c.what << ": not saved at the end either";
            // The same text twice: once for the refused add, once for the save tried at the end of
            // input.
            EXPECT_EQ(cli.read_all_errors(), failure + "\n" + failure + "\n") << c.what;
        }
        c.mend();
        EXPECT_EQ(names(json::parse(read_text(list))), std::vector<std::string>{"a"}) << c.what;
        if (!c.fails_from_the_start) {
            continue;
        }
        // The same obstacle is now in place before the process starts, and the one command makes a
        // single attempt, so the failure is reported once.
        c.block();
        const Finished added = run("add_connection", add("c"));
        EXPECT_EQ(added.status, 1) << c.what;
        EXPECT_EQ(added.output, "") << c.what;
        EXPECT_EQ(added.errors, failure + "\n") << c.what;
        c.mend();
        EXPECT_EQ(names(json::parse(read_text(list))), std::vector<std::string>{"a"}) << c.what;
    }
}

// Two records share the id "x": the last one wins, so "second" stays and 2 - 1 = 1 is dropped.
// Listing only reports this; the first change rewrites the list and puts the original aside.
TEST_F(SavedListFixture, DuplicateIdsAreReportedAndTheFileKeptBeforeTheFirstSave) {
    const std::string twice =
        R"([{"id":"x","name":"first","rustdesk_id":"1","auto_connect":false,"status":"Disconnected","reconnect_attempts":0},)"
        R"({"id":"x","name":"second","rustdesk_id":"2","auto_connect":false,"status":"Disconnected","reconnect_attempts":0}])";
    write_text(list, twice);
    const std::string report = list.string() +
                               " holds records with the same id; only the last of each is used (1 "
                               "dropped), and the file is kept aside before it is replaced\n";
    const Finished listed = run("get_connections");
    EXPECT_EQ(names(json::parse(listed.output)), std::vector<std::string>{"second"});
    EXPECT_EQ(listed.errors, report);
    EXPECT_TRUE(kept_aside().empty()) << "reading changes nothing";

    const Finished added = run("add_connection", add("new"));
    EXPECT_EQ(added.status, 0);
    // The listing left the file alone, so the next process finds the same duplicates and reports
    // them again.
    EXPECT_EQ(added.errors, report);
    EXPECT_EQ(names(json::parse(read_text(list))), (std::vector<std::string>{"second", "new"}));
    const auto kept = kept_aside();
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(read_text(kept[0]), twice);
}

TEST_F(SavedListFixture, NewFoldersAreOpenToTheOwnerOnly) {
    // The fixture makes no config folder; were it there already, its mode would say nothing about
    // the program.
    ASSERT_FALSE(fs::exists(app_folder.parent_path()));
    EXPECT_EQ(run("add_connection", add("a")).status, 0);
    EXPECT_EQ(access_bits(app_folder.parent_path()), 0700U);
    EXPECT_EQ(access_bits(app_folder), 0700U);
}

} // namespace
} // namespace halvorin::testing
