/*
 * Runs the connection manager in a temporary environment and checks the list in memory, the files
 * on disk and the reported errors. A typical test prepares the list file or leaves it out,
 * constructs a manager, which loads at once, changes the list, which saves at once, and then reads
 * the folder. A second manager on the same environment stands for a restart. Error capture has to
 * begin before the step whose report matters, and the names of files kept aside carry the time
 * 20240305-140709.
 */
#include "connection/connection_manager.h"
#include "connection/stored_password.h"
#include "platform/files.h"
#include "support/captured_errors.h"
#include "support/test_environment.h"
#include "support/test_services.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>

namespace halvorin {
namespace {

using testing::read_text;
using testing::TestEnvironment;
using testing::write_text;

// Sorted because a directory iterator gives no fixed order. The list file then comes before its
// kept copy, since a name sorts ahead of a longer one that begins with it, and tests can index the
// result.
std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps the order of the list it is given, because that order is itself under test.
std::vector<std::string> names_of(const std::vector<PcConnection>& list) {
    std::vector<std::string> names;
    for (const PcConnection& connection : list) {
        names.push_back(connection.name);
    }
    return names;
}

// The names in the saved file, in its order.
std::vector<std::string> names_in_file(const std::filesystem::path& file) {
    std::vector<std::string> names;
    // A separate JSON library reads the file here, so the project's own reader does not vouch for
    // its own writer. A record without a name makes at() throw, which fails the test.
    for (const auto& record : nlohmann::json::parse(read_text(file))) {
        names.push_back(record.at("name"));
    }
    return names;
}

// Builds one record with the required fields and leaves out last_connected, which the reader
// accepts as absent. The library sorts the keys by name, so these records also reach the manager
// in another field order than the one it writes.
std::string record_text(const std::string& id, const std::string& name,
                        const nlohmann::json& password = nullptr) {
    return nlohmann::json{{"id", id},
                          {"name", name},
                          {"rustdesk_id", "1"},
                          {"password", password},
                          {"auto_connect", false},
                          {"status", "Disconnected"},
                          {"reconnect_attempts", 0}}
        .dump();
}

// Status, counter and time all differ from those of a new connection, so a test can tell which of
// them a load resets and which it keeps. The password has no marker in front and so counts as
// clear text.
constexpr const char* saved_record = R"([
  {
    "id": "pc-1",
    "name": "사무실",
    "rustdesk_id": "123 456 789",
    "password": "clear-old",
    "auto_connect": true,
    "status": {
      "Error": "boom"
    },
    "reconnect_attempts": 3,
    "last_connected": "2024-03-05 14:07:09"
  }
])";

TEST(ConnectionManager, StartsEmptyWithoutAFileAndCreatesItOnTheFirstAdd) {
    TestEnvironment env;
    ConnectionManager manager(env.environment());
    EXPECT_TRUE(manager.get_connections().empty());
    // Constructing a manager leaves the disk untouched: even the folder appears with the first
    // save and not before.
    EXPECT_FALSE(std::filesystem::exists(env.app_folder()));
    EXPECT_EQ(manager.config_path(), env.list_file());

    const PcConnection added = manager.add_connection("집", "1 2", std::nullopt, false);
    EXPECT_EQ(added.status, ConnectionStatus::disconnected());
    EXPECT_EQ(added.reconnect_attempts, 0U);
    EXPECT_FALSE(added.last_connected.has_value());
    // The whole file is compared, with the generated id spliced in, so layout, field order and the
    // missing final line break are all fixed here.
    EXPECT_EQ(read_text(env.list_file()), "[\n  {\n    \"id\": \"" + added.id +
                                              "\",\n    \"name\": \"집\",\n    \"rustdesk_id\": "
                                              "\"1 2\",\n    \"password\": null,\n    "
                                              "\"auto_connect\": false,\n    \"status\": "
                                              "\"Disconnected\",\n    \"reconnect_attempts\": 0,\n"
                                              "    \"last_connected\": null\n  }\n]");
    // Only the list and nothing half-written beside it.
    EXPECT_EQ(files_in(env.app_folder()), std::vector<std::string>{"connections.json"});
    // The mask drops bits outside the ordinary permissions, such as set-user-id, before the
    // comparison.
    EXPECT_EQ(std::filesystem::status(env.list_file()).permissions() & std::filesystem::perms::all,
              testing::owner_only_permissions());
}

TEST(ConnectionManager, IdsAreVersionFourUuids) {
    TestEnvironment env;
    ConnectionManager manager(env.environment());
    // The third group must begin with 4, the version, and the fourth with 8, 9, a or b, the
    // variant bits of a random UUID.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        const std::string id = manager.add_connection("n", "r", std::nullopt, false).id;
        EXPECT_TRUE(std::regex_match(id, uuid)) << id;
        ids.insert(id);
    }
    // The set drops repeats, so a size of 50 means that no id came up twice.
    EXPECT_EQ(ids.size(), 50U);
}

// Status and counter describe the run that saved them, so a new run starts from disconnected and
// 0. The reset happens in memory: the file keeps its Error status and its 3 until something is
// saved.
TEST(ConnectionManager, LoadingResetsStatusAndCounterAndKeepsTheRest) {
    TestEnvironment env;
    write_text(env.list_file(), saved_record);
    ConnectionManager manager(env.environment());
    const auto list = manager.get_connections();
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list[0].status, ConnectionStatus::disconnected());
    EXPECT_EQ(list[0].reconnect_attempts, 0U);
    EXPECT_EQ(list[0].last_connected, "2024-03-05 14:07:09");
    EXPECT_EQ(list[0].password, "clear-old"); // a clear value of an older file still loads
    EXPECT_EQ(read_text(env.list_file()), saved_record); // loading writes nothing
}

TEST(ConnectionManager, PasswordsAreProtectedInTheFileAndClearEverywhereElse) {
    TestEnvironment env;
    {
        ConnectionManager manager(env.environment());
        manager.add_connection("a", "1", "비밀 pass", true);
        // The empty password has to survive as an empty string. If saving or loading treated it as
        // absent, the set compared after the reload would hold an empty optional instead.
        manager.add_connection("b", "2", "", false);
        const std::string file = read_text(env.list_file());
        EXPECT_EQ(file.find("비밀 pass"), std::string::npos);
        EXPECT_NE(file.find(protected_password_marker), std::string::npos);
        // The clear form is for export: the same list that is protected on disk comes out here
        // with the password readable.
        EXPECT_NE(manager.to_json(PasswordForm::Clear)->find("비밀 pass"), std::string::npos);
    }
    ConnectionManager reloaded(env.environment());
    std::set<std::optional<std::string>> passwords;
    for (const auto& c : reloaded.get_connections()) {
        passwords.insert(c.password);
    }
    EXPECT_EQ(passwords, (std::set<std::optional<std::string>>{"비밀 pass", ""}));
}

// A protected password that cannot be opened has two sides: callers see no password, while the
// manager still holds the protected text and writes it back, so that a save under the wrong
// account does not destroy it.
TEST(ConnectionManager, APasswordOfAnotherAccountIsNeitherUsedNorLost) {
    TestEnvironment env;
    {
        ConnectionManager manager(env.environment());
        manager.add_connection("a", "1", "secret", true);
    }
    const std::string protected_file = read_text(env.list_file());
    std::filesystem::remove(env.app_folder() / "secret.key"); // as on another account

    TestEnvironment other;
    // The list moves to a second environment without the key that protected it, so its record
    // loads but its password cannot be recovered.
    write_text(other.list_file(), protected_file);
    ConnectionManager manager(other.environment());
    const auto list = manager.get_connections();
    ASSERT_EQ(list.size(), 1U);
    EXPECT_FALSE(list[0].password.has_value());
    // The protected text must not leak into the clear export either, where an importer would take
    // it for a real password.
    EXPECT_EQ(manager.to_json(PasswordForm::Clear)->find(protected_password_marker),
              std::string::npos);

    // Adding an unrelated connection forces the whole list to be written again, which is the
    // moment the unreadable value could get lost.
    manager.add_connection("b", "2", std::nullopt, false);
    const std::string saved = read_text(other.list_file());
    const auto marker_at = protected_file.find(protected_password_marker);
    // Cuts out the protected text from its marker up to the closing quote of the JSON string, so
    // the comparison covers the full value and not just the marker.
    const auto value =
        protected_file.substr(marker_at, protected_file.find('"', marker_at) - marker_at);
    EXPECT_NE(saved.find(value), std::string::npos) << "the unreadable value is kept as it was";
}

TEST(ConnectionManager, DuplicateIdsLoadAsTheLaterRecordAndTheFileIsKeptBeforeTheFirstSave) {
    TestEnvironment env;
    const std::string twice =
        R"([{"id":"x","name":"first","rustdesk_id":"1","auto_connect":false,"status":"Connected","reconnect_attempts":1},
                   {"id":"x","name":"second","rustdesk_id":"2","auto_connect":true,"status":"Disconnected","reconnect_attempts":0}])";
    write_text(env.list_file(), twice);
    // Capture starts before the manager is constructed, because loading happens in the constructor
    // and reports there.
    testing::CapturedErrors errors;
    ConnectionManager manager(env.environment());
    ASSERT_EQ(manager.get_connections().size(), 1U);
    EXPECT_EQ(manager.get_connections()[0].name, "second");
    EXPECT_EQ(errors.take(), path_to_text(env.list_file()) +
                                 " holds records with the same id; only the last of each is used "
                                 "(1 dropped), and the file is kept aside before it is replaced\n");

    // Two saves follow and one kept file is expected: the first save sets the old text aside, and
    // the second must not do it again with the list just written.
    manager.add_connection("a", "1", std::nullopt, false);
    manager.add_connection("b", "2", std::nullopt, false);
    EXPECT_EQ(files_in(env.app_folder()),
              (std::vector<std::string>{"connections.json",
                                        "connections.json.unreadable-20240305-140709"}));
    EXPECT_EQ(read_text(env.app_folder() / "connections.json.unreadable-20240305-140709"), twice);
    EXPECT_EQ(names_in_file(env.list_file()), (std::vector<std::string>{"second", "a", "b"}));
    EXPECT_EQ(errors.text(), "");
}

TEST(ConnectionManager, AnUnreadableListIsKeptOnceBeforeItIsReplaced) {
    // The inputs fail in different ways: no JSON at all, a byte order mark before a valid list,
    // valid JSON with required fields missing, and bytes that are not UTF-8. They must lead to the
    // same handling.
    for (const std::string bad : {"not json", "\xEF\xBB\xBF[]", "[{\"id\":\"x\"}]", "\xFF\xFE"}) {
        TestEnvironment env;
        write_text(env.list_file(), bad);
        testing::CapturedErrors errors;
        ConnectionManager manager(env.environment());
        EXPECT_TRUE(manager.get_connections().empty());
        // The report has three parts, checked one by one below: the path in front, the decoder's
        // message with its place, and what happens to the file at the end.
        const std::string report = errors.take();
        EXPECT_TRUE(report.starts_with("cannot read " + path_to_text(env.list_file()) + ": "))
            << report;
        // The decoder's text, which places the fault.
        EXPECT_NE(report.find(" at line 1 column "), std::string::npos) << report;
        EXPECT_TRUE(report.ends_with(
            "; the list starts empty and the file is kept aside before it is replaced\n"))
            << report;
        EXPECT_EQ(read_text(env.list_file()), bad) << "starting does not modify the file";

        manager.add_connection("a", "1", std::nullopt, false);
        manager.add_connection("b", "2", std::nullopt, false);
        const auto names = files_in(env.app_folder());
        ASSERT_EQ(names.size(), 2U) << "the list and exactly one copy";
        EXPECT_EQ(names[1], "connections.json.unreadable-20240305-140709");
        EXPECT_EQ(read_text(env.app_folder() / names[1]), bad);
        const std::string saved = read_text(env.list_file());
        // A record whose status is plain text has exactly one opening brace, so two braces mean
        // the two added records and nothing carried over from the bad file.
        EXPECT_EQ(std::count(saved.begin(), saved.end(), '{'), 2);
    }
}

TEST(ConnectionManager, RemoveOfAnUnknownIdFailsAndDoesNotWrite) {
    TestEnvironment env;
    write_text(env.list_file(), "[]");
    ConnectionManager manager(env.environment());
    const auto removed = manager.remove_connection("nope");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), "Connection not found");
    EXPECT_EQ(read_text(env.list_file()), "[]");

    const std::string id = manager.add_connection("a", "1", std::nullopt, false).id;
    EXPECT_TRUE(manager.remove_connection(id));
    // Removing the last connection saves an empty list; the file stays and is not deleted.
    EXPECT_EQ(read_text(env.list_file()), "[]");
}

TEST(ConnectionManager, WithoutAnApplicationFolderNothingIsReadOrWritten) {
    TestEnvironment env;
    // Without the roaming folder there is no place for the list, so config_path holds no value.
    // Connections still work in memory, and the empty root shows that neither a list nor a key was
    // written elsewhere.
    env.folders->roaming.reset();
    ConnectionManager manager(env.environment());
    EXPECT_FALSE(manager.config_path());
    manager.add_connection("a", "1", "pw", false);
    EXPECT_EQ(manager.get_connections().size(), 1U);
    EXPECT_TRUE(std::filesystem::is_empty(env.root.path()));
}

TEST(ConnectionManager, AFailedSaveKeepsTheListInMemoryAndTheOldFileWhole) {
    TestEnvironment env;
    write_text(env.list_file(), "[]");
    ConnectionManager manager(env.environment());
    manager.add_connection("a", "1", std::nullopt, false); // makes the key file
    const std::string before = read_text(env.list_file());
    // Without write permission on the folder, no file can be created or renamed in it, while the
    // existing list stays readable.
    std::filesystem::permissions(env.app_folder(), std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::owner_exec);
    // Root writes through permissions, and on Windows they do not guard a folder.
    const bool save_can_fail = !testing::can_create_file_in(env.app_folder());
    manager.add_connection("b", "2", std::nullopt, false);
    // Permissions come back before the checks, so that the test can use the folder and clean it up
    // whatever the outcome.
    std::filesystem::permissions(env.app_folder(), std::filesystem::perms::owner_all);
    EXPECT_EQ(manager.get_connections().size(), 2U);
    // The count in memory must be 2 in either case, but the old file can be expected unchanged
    // only where the probe showed that the folder refuses new files.
    if (save_can_fail) {
        EXPECT_EQ(read_text(env.list_file()), before);
    }
}

TEST(ConnectionManager, LoadFromJsonReplacesByIdAndLeavesTheStoreAloneOnFailure) {
    TestEnvironment env;
    ConnectionManager manager(env.environment());
    const std::string kept = manager.add_connection("kept", "1", std::nullopt, false).id;
    ASSERT_TRUE(manager.load_from_json(saved_record));
    // The second import has the same id and no last_connected. The new record replaces the old one
    // as a whole, so the time from the first import must be gone and not merged in.
    ASSERT_TRUE(manager.load_from_json(R"([{"id":"pc-1","name":"renamed","rustdesk_id":"9",
        "auto_connect":false,"status":"Connected","reconnect_attempts":2}])"));
    EXPECT_EQ(manager.connections_by_id().size(), 2U);
    EXPECT_EQ(manager.connections_by_id().at("pc-1").name, "renamed");
    EXPECT_FALSE(manager.connections_by_id().at("pc-1").last_connected.has_value());
    // An import resets the status just as loading the file does, although the text says Connected.
    EXPECT_EQ(manager.connections_by_id().at("pc-1").status, ConnectionStatus::disconnected());

    // An import is decoded in full before the list changes. The missing field is placed at the
    // closing brace, the 24th character, and the two connections from before remain.
    const auto refused = manager.load_from_json(R"([{"id":"new","name":"n"}])");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "missing field `rustdesk_id` at line 1 column 24");
    EXPECT_EQ(manager.connections_by_id().size(), 2U);
    EXPECT_TRUE(manager.connections_by_id().contains(kept));
}

TEST(ConnectionManager, KeepsThePcsInTheOrderTheyJoinedAcrossRestarts) {
    TestEnvironment env;
    std::vector<std::string> names;
    std::vector<std::string> ids;
    {
        ConnectionManager manager(env.environment());
        // Enough records that a hash table would show them in another order.
        for (int i = 0; i < 40; ++i) {
            names.push_back("pc " + std::to_string(i));
            ids.push_back(manager.add_connection(names.back(), "1", std::nullopt, false).id);
            // Checked after each add and not just at the end, so a container that reorders while
            // growing is caught at the step where it happens.
            EXPECT_EQ(names_of(manager.get_connections()), names);
        }
        EXPECT_EQ(names_in_file(env.list_file()), names);
        ASSERT_TRUE(manager.remove_connection(ids[7]));
        ASSERT_TRUE(manager.remove_connection(ids[0]));
        // The later position goes first. Erasing the front first would shift the names by one, and
        // position 7 would then hold pc 8 instead of pc 7.
        names.erase(names.begin() + 7);
        names.erase(names.begin());
        EXPECT_EQ(names_of(manager.get_connections()), names);
        EXPECT_EQ(names_in_file(env.list_file()), names);
    }
    ConnectionManager restarted(env.environment());
    EXPECT_EQ(names_of(restarted.get_connections()), names);
    // A new connection after a restart goes behind the loaded ones, so the order of joining
    // continues across runs.
    restarted.add_connection("last", "1", std::nullopt, false);
    names.push_back("last");
    EXPECT_EQ(names_of(restarted.get_connections()), names);
}

TEST(ConnectionManager, AFileAndAnImportLoadInTheirOwnOrderAndAReplacedRecordKeepsItsPlace) {
    TestEnvironment env;
    std::string file = "[";
    std::vector<std::string> names;
    for (int i = 30; i > 0; --i) {
        names.push_back("pc " + std::to_string(i));
        // Ids begin with the remainder by 7, so neither ids nor names are sorted in the file: 30
        // gives id-2-30, 29 gives id-1-29 and 28 gives id-0-28. A map ordered by id would show
        // another order.
        file += (i == 30 ? "" : ",") +
                record_text("id-" + std::to_string(i % 7) + "-" + std::to_string(i), names.back());
    }
    write_text(env.list_file(), file + "]");
    ConnectionManager manager(env.environment());
    EXPECT_EQ(names_of(manager.get_connections()), names);

    // One known id stands between two new ones. As 10 leaves remainder 3, id-3-10 is the record of
    // pc 10: it changes in place, while new b and new a join at the end in the order of the
    // import.
    ASSERT_TRUE(manager.load_from_json("[" + record_text("new-b", "new b") + "," +
                                       record_text("id-3-10", "pc 10 replaced") + "," +
                                       record_text("new-a", "new a") + "]"));
    std::replace(names.begin(), names.end(), std::string("pc 10"), std::string("pc 10 replaced"));
    names.push_back("new b");
    names.push_back("new a");
    EXPECT_EQ(names_of(manager.get_connections()), names);
    manager.add_connection("added", "1", std::nullopt, false);
    names.push_back("added");
    EXPECT_EQ(names_in_file(env.list_file()), names);
}

// In an import the marker has no meaning. A password that looks protected is still taken as
// literal text, even one that this account could open, since opening it would turn imported text
// into a secret the import never contained.
TEST(ConnectionManager, AnImportTakesEveryPasswordAsWritten) {
    TestEnvironment env;
    std::string sealed;
    {
        ConnectionManager manager(env.environment());
        manager.add_connection("own", "1", "secret", false);
        // Protected text made by this environment itself, the hardest of the values below: taken
        // for a saved password, it would open and yield "secret".
        sealed = nlohmann::json::parse(read_text(env.list_file()))[0]["password"];
        ASSERT_TRUE(sealed.starts_with(protected_password_marker));
    }
    const std::vector<std::string> passwords{
        "halvorin-protected:",
        "halvorin-protected:not base64 at all",
        sealed, // a value this very account could unprotect
        "plain",
    };
    std::string file = "[";
    for (std::size_t i = 0; i < passwords.size(); ++i) {
        file += (i == 0 ? "" : ",") +
                record_text("import-" + std::to_string(i), "pc " + std::to_string(i), passwords[i]);
    }
    file += "]";

    ConnectionManager manager(env.environment());
    ASSERT_TRUE(manager.load_from_json(file));
    const auto check = [&](const ConnectionManager& m, const std::string& when) {
        for (std::size_t i = 0; i < passwords.size(); ++i) {
            // Uses at(), so an import that dropped a record throws here instead of comparing
            // against a default.
            EXPECT_EQ(m.connections_by_id().at("import-" + std::to_string(i)).password,
                      passwords[i])
                << when << " " << i;
        }
    };
    check(manager, "after the import");
    const auto exported = nlohmann::json::parse(manager.to_json(PasswordForm::Clear).value());
    for (std::size_t i = 0; i < passwords.size(); ++i) {
        // The index is shifted by one because the connection named own was loaded from the file
        // and stands first.
        EXPECT_EQ(exported[i + 1]["password"], passwords[i]);
    }
    // Saved protected like any other password, so they come back as written after a restart.
    manager.add_connection("after", "1", std::nullopt, false);
    for (const auto& record : nlohmann::json::parse(read_text(env.list_file()))) {
        // The connection added last has no password and is saved as null, so it is passed over.
        if (record["password"].is_string()) {
            const std::string saved = record["password"];
            EXPECT_TRUE(saved.starts_with(protected_password_marker)) << record["name"];
            // None of the imported texts may appear as a saved value. That includes the protected
            // one: it is wrapped again like ordinary text, and the password of own must also come
            // out as new text on this save.
            EXPECT_EQ(std::find(passwords.begin(), passwords.end(), saved), passwords.end())
                << record["name"];
        }
    }
    ConnectionManager restarted(env.environment());
    check(restarted, "after a restart");
    // The first connection shows the opposite case: its password came from the list file and not
    // from an import, so it is opened.
    EXPECT_EQ(restarted.connections_by_id().at(manager.get_connections()[0].id).password, "secret");
}

// Setting a bad list aside by copying needs to read it. Where that is impossible the list is moved
// instead, under a name that is still free.
TEST(ConnectionManager, AListThatCannotBeCopiedIsMovedAsideNeverOverAnEarlierOne) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    };
    const std::vector<Case> cases{
        {"a folder",
         [](const std::filesystem::path& list) { write_text(list / "inside", "kept"); }},
        {"a file nobody may read",
         [](const std::filesystem::path& list) {
             write_text(list, "kept");
             std::filesystem::permissions(list, std::filesystem::perms::none);
         }},
    };
    for (const Case& c : cases) {
        TestEnvironment env;
        c.make(env.list_file());
        // Applies to the file case: if the file opens despite its permissions, it can be copied
        // and the case proves nothing. A folder is not a regular file and goes on.
        if (std::filesystem::is_regular_file(env.list_file()) &&
            std::ifstream(env.list_file()).is_open()) {
            continue; // root reads through permissions, and Windows keeps none that stop it
        }
        const auto earlier = env.app_folder() / "connections.json.unreadable-20240305-140709";
        // Occupies the name that the moved list would get at this time, so the manager has to pick
        // the next one, ending in -2, and leave this content alone.
        write_text(earlier, "earlier");
        ConnectionManager manager(env.environment());
        EXPECT_TRUE(manager.get_connections().empty()) << c.what;

        // Capture begins after the constructor on purpose of scope: the load report is not
        // examined here, and the save itself must be silent.
        testing::CapturedErrors errors;
        manager.add_connection("a", "1", std::nullopt, false);
        EXPECT_EQ(errors.text(), "") << c.what;
        EXPECT_EQ(names_in_file(env.list_file()), std::vector<std::string>{"a"}) << c.what;
        EXPECT_EQ(read_text(earlier), "earlier") << c.what;
        const auto kept = env.app_folder() / "connections.json.unreadable-20240305-140709-2";
        // The moved file keeps its lack of permissions, so the owner's rights are added before the
        // test reads it.
        std::filesystem::permissions(kept, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        EXPECT_EQ(read_text(std::filesystem::is_directory(kept) ? kept / "inside" : kept), "kept")
            << c.what;
    }
}

TEST(ConnectionManager, AFailedSaveIsReportedAndTriedAgainAtTheNextChangeAndAtTheEnd) {
    TestEnvironment env;
    ConnectionManager manager(env.environment());
    manager.add_connection("a", "1", std::nullopt, false);
    // A folder in the list's place stops every write, even one made as root.
    const auto block = [&] {
        // A folder found at start is moved aside, but this one appears while the manager is
        // running, so it stays in place and the save fails.
        std::filesystem::remove(env.list_file());
        write_text(env.list_file() / "blocker", "");
    };
    const auto unblock = [&] { std::filesystem::remove_all(env.list_file()); };

    testing::CapturedErrors errors;
    block();
    manager.add_connection("b", "2", "hunter2", false);
    const std::string report = errors.take();
    // The failure goes two ways with the same text: to the error output with a line break, and to
    // whoever calls take_save_failure, which hands it out once and then forgets it.
    EXPECT_EQ(manager.take_save_failure().value_or("none") + "\n", report)
        << "the caller may answer for it";
    EXPECT_FALSE(manager.take_save_failure()) << "once";
    EXPECT_TRUE(std::regex_match(report, std::regex("cannot save .+: .+ \\(os error [0-9]+\\)\n")))
        << report;
    EXPECT_TRUE(report.starts_with("cannot save " + path_to_text(env.list_file()) + ": "))
        << report;
    // The failed save included this password, and the report must not repeat it.
    EXPECT_EQ(report.find("hunter2"), std::string::npos);
    unblock();
    // Writes the list as it stands in memory, so b reaches the file without any further change to
    // the list.
    manager.retry_failed_save();
    EXPECT_EQ(names_in_file(env.list_file()), (std::vector<std::string>{"a", "b"}));

    block();
    const std::string c = manager.add_connection("c", "3", std::nullopt, false).id;
    EXPECT_NE(errors.take(), "");
    unblock();
    // The failed save of c is made up for by the next change: removing it writes the whole list,
    // and no separate retry is needed.
    ASSERT_TRUE(manager.remove_connection(c));
    EXPECT_EQ(names_in_file(env.list_file()), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(manager.take_save_failure()) << "a save that went through clears it";

    // Once saved, nothing is pending: the end of the run writes nothing.
    write_text(env.list_file(), "edited meanwhile");
    manager.retry_failed_save();
    EXPECT_EQ(read_text(env.list_file()), "edited meanwhile");
    EXPECT_EQ(errors.text(), "");
}

// A key file that cannot be used must not block saving. It is moved aside and a new key made,
// after which new passwords work, while old protected ones stay in the file unopened.
TEST(ConnectionManager, ADamagedKeyFileIsMovedAsideAndSavingGoesOn) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> damage;
    };
    const std::vector<Case> cases{
        {"empty", [](const std::filesystem::path& key) { write_text(key, ""); }},
        {"cut short", [](const std::filesystem::path& key) { write_text(key, "0123456789"); }},
        {"unreadable",
         [](const std::filesystem::path& key) {
             std::filesystem::remove(key);
             std::filesystem::create_directory(key);
         }},
    };
    for (const Case& c : cases) {
        TestEnvironment env;
        const auto key = env.app_folder() / "secret.key";
        {
            ConnectionManager manager(env.environment());
            manager.add_connection("old", "1", "old secret", false);
        }
        // Where passwords are protected without a key file there is nothing to damage, so the test
        // is skipped.
        if (!std::filesystem::exists(key)) {
            GTEST_SKIP() << "this system keeps no key file";
        }
        const auto old_password = nlohmann::json::parse(read_text(env.list_file()))[0]["password"];
        c.damage(key);
        // New secrets go with the restart, so the damaged file is met by an object that has not
        // worked with the earlier key.
        env.secrets = testing::make_test_secrets(env.app_folder(), env.clock);

        testing::CapturedErrors errors;
        {
            ConnectionManager manager(env.environment());
            ASSERT_EQ(manager.get_connections().size(), 1U) << c.what;
            EXPECT_FALSE(manager.get_connections()[0].password.has_value()) << c.what;
            manager.add_connection("new", "2", "new secret", false);
        }
        EXPECT_EQ(errors.text(), "") << c.what;
        const auto saved = nlohmann::json::parse(read_text(env.list_file()));
        ASSERT_EQ(saved.size(), 2U) << c.what;
        // The old password is compared as protected text: without its key it cannot be protected
        // anew, so it has to be written back unchanged.
        EXPECT_EQ(saved[0]["password"], old_password) << c.what << ": kept as it was";
        EXPECT_TRUE(
            std::filesystem::exists(env.app_folder() / "secret.key.unreadable-20240305-140709"))
            << c.what;
        // The replacement is a complete key of 32 bytes, in contrast to the empty and ten-byte
        // files put there above.
        EXPECT_EQ(std::filesystem::file_size(key), 32U) << c.what;

        env.secrets = testing::make_test_secrets(env.app_folder(), env.clock);
        ConnectionManager restarted(env.environment());
        // One more restart shows that the new key was stored and not just held in memory: the new
        // password opens, and the old one still has no value.
        EXPECT_EQ(restarted.get_connections()[1].password, "new secret") << c.what;
        EXPECT_FALSE(restarted.get_connections()[0].password.has_value()) << c.what;
    }
}

// Saving has to write through the link. Replacing the list by renaming a new file over its path
// would turn the link into an ordinary file and leave the real list out of date.
TEST(ConnectionManager, AListThatIsASymbolicLinkStaysOne) {
    TestEnvironment env;
    const auto real = env.root.path() / "synced" / "list.json";
    write_text(real, "[]");
    std::filesystem::create_directories(env.app_folder());
    std::error_code error;
    // The target is relative to the folder of the link, not to the working directory. The error
    // code overload avoids an exception on systems that refuse links, where the test is skipped.
    std::filesystem::create_symlink("../../synced/list.json", env.list_file(), error);
    if (error) {
        GTEST_SKIP() << "no symbolic links here: " << error.message();
    }
    {
        ConnectionManager manager(env.environment());
        manager.add_connection("a", "1", "pw", false);
    }
    ASSERT_TRUE(std::filesystem::is_symlink(env.list_file()));
    EXPECT_EQ(std::filesystem::read_symlink(env.list_file()), "../../synced/list.json");
    EXPECT_EQ(names_in_file(real), std::vector<std::string>{"a"});
    ConnectionManager restarted(env.environment());
    // Reading goes through the link as well, and the password opens with the key of this
    // environment.
    EXPECT_EQ(restarted.get_connections().at(0).password, "pw");
}

} // namespace
} // namespace halvorin
