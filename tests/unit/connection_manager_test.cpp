#include "connection/connection_manager.h"
#include "connection/stored_password.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <regex>

namespace halvorin {
namespace {

using testing::read_text;
using testing::TestEnvironment;
using testing::write_text;

std::vector<std::string> files_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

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
    EXPECT_FALSE(std::filesystem::exists(env.app_folder()));
    EXPECT_EQ(manager.config_path(), env.list_file());

    const PcConnection added = manager.add_connection("집", "1 2", std::nullopt, false);
    EXPECT_EQ(added.status, ConnectionStatus::disconnected());
    EXPECT_EQ(added.reconnect_attempts, 0U);
    EXPECT_FALSE(added.last_connected.has_value());
    EXPECT_EQ(read_text(env.list_file()), "[\n  {\n    \"id\": \"" + added.id +
                                              "\",\n    \"name\": \"집\",\n    \"rustdesk_id\": "
                                              "\"1 2\",\n    \"password\": null,\n    "
                                              "\"auto_connect\": false,\n    \"status\": "
                                              "\"Disconnected\",\n    \"reconnect_attempts\": 0,\n"
                                              "    \"last_connected\": null\n  }\n]");
    // Only the list and nothing half-written beside it.
    EXPECT_EQ(files_in(env.app_folder()), std::vector<std::string>{"connections.json"});
    EXPECT_EQ(std::filesystem::status(env.list_file()).permissions() & std::filesystem::perms::all,
              testing::owner_only_permissions());
}

TEST(ConnectionManager, IdsAreVersionFourUuids) {
    TestEnvironment env;
    ConnectionManager manager(env.environment());
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        const std::string id = manager.add_connection("n", "r", std::nullopt, false).id;
        EXPECT_TRUE(std::regex_match(id, uuid)) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 50U);
}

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
        manager.add_connection("b", "2", "", false);
        const std::string file = read_text(env.list_file());
        EXPECT_EQ(file.find("비밀 pass"), std::string::npos);
        EXPECT_NE(file.find(protected_password_marker), std::string::npos);
        EXPECT_NE(manager.to_json(PasswordForm::Clear)->find("비밀 pass"), std::string::npos);
    }
    ConnectionManager reloaded(env.environment());
    std::set<std::optional<std::string>> passwords;
    for (const auto& c : reloaded.get_connections()) {
        passwords.insert(c.password);
    }
    EXPECT_EQ(passwords, (std::set<std::optional<std::string>>{"비밀 pass", ""}));
}

TEST(ConnectionManager, APasswordOfAnotherAccountIsNeitherUsedNorLost) {
    TestEnvironment env;
    {
        ConnectionManager manager(env.environment());
        manager.add_connection("a", "1", "secret", true);
    }
    const std::string protected_file = read_text(env.list_file());
    std::filesystem::remove(env.app_folder() / "secret.key"); // as on another account

    TestEnvironment other;
    write_text(other.list_file(), protected_file);
    ConnectionManager manager(other.environment());
    const auto list = manager.get_connections();
    ASSERT_EQ(list.size(), 1U);
    EXPECT_FALSE(list[0].password.has_value());
    EXPECT_EQ(manager.to_json(PasswordForm::Clear)->find(protected_password_marker),
              std::string::npos);

    manager.add_connection("b", "2", std::nullopt, false);
    const std::string saved = read_text(other.list_file());
    const auto marker_at = protected_file.find(protected_password_marker);
    const auto value = protected_file.substr(marker_at, protected_file.find('"', marker_at) - marker_at);
    EXPECT_NE(saved.find(value), std::string::npos) << "the unreadable value is kept as it was";
}

TEST(ConnectionManager, DuplicateIdsLoadAsTheLaterRecord) {
    TestEnvironment env;
    write_text(env.list_file(),
               R"([{"id":"x","name":"first","rustdesk_id":"1","auto_connect":false,"status":"Connected","reconnect_attempts":1},
                   {"id":"x","name":"second","rustdesk_id":"2","auto_connect":true,"status":"Disconnected","reconnect_attempts":0}])");
    ConnectionManager manager(env.environment());
    ASSERT_EQ(manager.get_connections().size(), 1U);
    EXPECT_EQ(manager.get_connections()[0].name, "second");
}

TEST(ConnectionManager, AnUnreadableListIsKeptOnceBeforeItIsReplaced) {
    for (const std::string bad : {"not json", "\xEF\xBB\xBF[]", "[{\"id\":\"x\"}]", "\xFF\xFE"}) {
        TestEnvironment env;
        write_text(env.list_file(), bad);
        ConnectionManager manager(env.environment());
        EXPECT_TRUE(manager.get_connections().empty());
        EXPECT_EQ(read_text(env.list_file()), bad) << "starting does not modify the file";

        manager.add_connection("a", "1", std::nullopt, false);
        manager.add_connection("b", "2", std::nullopt, false);
        const auto names = files_in(env.app_folder());
        ASSERT_EQ(names.size(), 2U) << "the list and exactly one copy";
        EXPECT_EQ(names[1], "connections.json.unreadable-20240305-140709");
        EXPECT_EQ(read_text(env.app_folder() / names[1]), bad);
        const std::string saved = read_text(env.list_file());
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
    EXPECT_EQ(read_text(env.list_file()), "[]");
}

TEST(ConnectionManager, WithoutAnApplicationFolderNothingIsReadOrWritten) {
    TestEnvironment env;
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
    std::filesystem::permissions(env.app_folder(), std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::owner_exec);
    // Root writes through permissions, and on Windows they do not guard a folder.
    const bool save_can_fail = !testing::can_create_file_in(env.app_folder());
    manager.add_connection("b", "2", std::nullopt, false);
    std::filesystem::permissions(env.app_folder(), std::filesystem::perms::owner_all);
    EXPECT_EQ(manager.get_connections().size(), 2U);
    if (save_can_fail) {
        EXPECT_EQ(read_text(env.list_file()), before);
    }
}

TEST(ConnectionManager, LoadFromJsonReplacesByIdAndLeavesTheStoreAloneOnFailure) {
    TestEnvironment env;
    ConnectionManager manager(env.environment());
    const std::string kept = manager.add_connection("kept", "1", std::nullopt, false).id;
    ASSERT_TRUE(manager.load_from_json(saved_record));
    ASSERT_TRUE(manager.load_from_json(R"([{"id":"pc-1","name":"renamed","rustdesk_id":"9",
        "auto_connect":false,"status":"Connected","reconnect_attempts":2}])"));
    EXPECT_EQ(manager.connections_by_id().size(), 2U);
    EXPECT_EQ(manager.connections_by_id().at("pc-1").name, "renamed");
    EXPECT_FALSE(manager.connections_by_id().at("pc-1").last_connected.has_value());
    EXPECT_EQ(manager.connections_by_id().at("pc-1").status, ConnectionStatus::disconnected());

    const auto refused = manager.load_from_json(R"([{"id":"new","name":"n"}])");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "missing field `rustdesk_id` at line 1 column 24");
    EXPECT_EQ(manager.connections_by_id().size(), 2U);
    EXPECT_TRUE(manager.connections_by_id().contains(kept));
}

} // namespace
} // namespace halvorin
