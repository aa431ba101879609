#include "connection/connection_manager.h"
#include "connection/machine_id.h"
#include "support/captured_errors.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>
#include <regex>

namespace halvorin {
namespace {

using testing::CapturedErrors;
using testing::read_text;
using testing::TestEnvironment;
using testing::write_text;

const std::regex
    version_four("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

std::filesystem::path id_file(const TestEnvironment& env) {
    return env.app_folder() / "machine-id";
}

TEST(MachineId, ReadsOneLowerCaseUuidWithOrWithoutALineEnd) {
    const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    struct Case {
        std::string text;
        bool taken;
    };
    const std::vector<Case> cases{
        {id, true},
        {id + "\n", true},
        {id + "\r\n", true},
        {"", false},
        {id + "\n\n", false},
        {" " + id, false},
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", false},
        {"0f8fad5bd9cb469fa16570867728950e", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950", false},
        {"0f8fad5b-d9cb-469f-a165-70867728950g", false},
        {"0f8fad5b-d9cb-469f-a165_70867728950e", false},
    };
    for (const Case& c : cases) {
        const auto read = machine_id_from_text(c.text);
        EXPECT_EQ(read.has_value(), c.taken) << c.text;
        if (read) {
            EXPECT_EQ(*read, id);
        }
    }
    EXPECT_EQ(machine_id_from_text(machine_id_file_text(id)), id);
}

TEST(MachineId, MadeAtTheFirstAskAndKeptForEveryLaterRun) {
    TestEnvironment env;
    std::string first;
    {
        ConnectionManager manager(env.environment());
        manager.add_connection("a", "1", std::nullopt, false);
        EXPECT_FALSE(std::filesystem::exists(id_file(env))) << "made only when asked";
        first = manager.machine_id();
        EXPECT_TRUE(std::regex_match(first, version_four)) << first;
        EXPECT_EQ(manager.machine_id(), first);
    }
    EXPECT_EQ(read_text(id_file(env)), first + "\n");
    EXPECT_EQ(std::filesystem::status(id_file(env)).permissions() & std::filesystem::perms::all,
              testing::owner_only_permissions());
    ConnectionManager again(env.environment());
    EXPECT_EQ(again.machine_id(), first);
    EXPECT_EQ(again.machine_id_path(), id_file(env));
    // Neither the list nor its export holds it.
    EXPECT_EQ(read_text(env.list_file()).find(first), std::string::npos);
    EXPECT_EQ(again.to_json(PasswordForm::Clear)->find(first), std::string::npos);
}

TEST(MachineId, TwoMachinesGetTwoIds) {
    TestEnvironment one;
    TestEnvironment other;
    ConnectionManager a(one.environment());
    ConnectionManager b(other.environment());
    EXPECT_NE(a.machine_id(), b.machine_id());
}

TEST(MachineId, ADamagedFileIsReportedMovedAsideAndReplaced) {
    TestEnvironment env;
    write_text(id_file(env), "not an id\n");
    CapturedErrors errors;
    ConnectionManager manager(env.environment());
    const std::string id = manager.machine_id();
    EXPECT_TRUE(std::regex_match(id, version_four)) << id;
    EXPECT_NE(errors.text().find("holds no machine id"), std::string::npos) << errors.text();
    EXPECT_EQ(read_text(id_file(env)), id + "\n");
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(env.app_folder())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("machine-id.unreadable-")) {
            kept.push_back(read_text(entry.path()));
        }
    }
    EXPECT_EQ(kept, std::vector<std::string>{"not an id\n"});
}

TEST(MachineId, OneThatCannotBeKeptServesTheRunAndSaysSo) {
    TestEnvironment env;
    env.folders->roaming.reset();
    CapturedErrors errors;
    ConnectionManager manager(env.environment());
    const std::string id = manager.machine_id();
    EXPECT_TRUE(std::regex_match(id, version_four)) << id;
    EXPECT_EQ(manager.machine_id(), id);
    EXPECT_NE(errors.text().find("serves this run only"), std::string::npos) << errors.text();
    EXPECT_TRUE(std::filesystem::is_empty(env.root.path()));
}

} // namespace
} // namespace halvorin
