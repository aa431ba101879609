#include "lib/dispatch.h"
#include "support/captured_errors.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace halvorin {
namespace {

using json = nlohmann::json;
using Kind = DispatchResult::Kind;
using testing::TestEnvironment;

struct DispatchFixture : ::testing::Test {
    TestEnvironment env;
    GuardedManager manager{env.environment()};

    DispatchResult call(std::string_view command, const json& arguments = json::object()) {
        return dispatch(manager, command, arguments);
    }
    json ok(std::string_view command, const json& arguments = json::object()) {
        const DispatchResult result = call(command, arguments);
        EXPECT_EQ(result.kind, Kind::Success) << command << ": " << result.payload;
        return json::parse(result.payload);
    }
    std::string add(const json& password = nullptr) {
        json arguments = {{"name", "사무실"}, {"rustdeskId", "1 2"}, {"autoConnect", true}};
        if (!password.is_discarded()) {
            arguments["password"] = password;
        }
        return ok("add_connection", arguments)["id"];
    }
};

TEST_F(DispatchFixture, RefusesBadCallsBeforeAnythingRuns) {
    struct Case {
        const char* command;
        json arguments;
        const char* refusal;
    };
    const std::vector<Case> cases{
        {"Get_connections", json::object(), "unknown command \"Get_connections\""},
        {"get_connection", json::object(), "unknown command \"get_connection\""},
        {"add_connection",
         {{"name", "a"}, {"rustdeskId", "1"}},
         "command `add_connection`: missing required argument `autoConnect`"},
        {"add_connection",
         {{"name", "a"}, {"rustdeskId", "1"}, {"autoConnect", "true"}},
         "command `add_connection`: argument `autoConnect` must be a boolean, not string"},
        {"add_connection",
         {{"name", 5}, {"rustdeskId", "1"}, {"autoConnect", true}},
         "command `add_connection`: argument `name` must be a string, not number"},
        {"add_connection",
         {{"name", "a"}, {"rustdeskId", "1"}, {"autoConnect", true}, {"password", 1}},
         "command `add_connection`: argument `password` must be a string or null, not number"},
        {"start_connection", json::object(),
         "command `start_connection`: missing required argument `id`"},
        {"stop_connection",
         {{"id", {{"nested", true}}}},
         "command `stop_connection`: argument `id` must be a string, not object"},
        {"remove_connection", json::array({"x"}),
         "command `remove_connection`: the arguments must be a JSON object, not array"},
        {"load_config",
         {{"json", nullptr}},
         "command `load_config`: argument `json` must be a string, not null"},
        {"set_rustdesk_path", nullptr,
         "command `set_rustdesk_path`: missing required argument `path`"},
    };
    for (const Case& c : cases) {
        const DispatchResult result = call(c.command, c.arguments);
        EXPECT_EQ(result.kind, Kind::Refusal) << c.command;
        EXPECT_EQ(result.payload, c.refusal);
    }
    EXPECT_TRUE(ok("get_connections").empty());
    EXPECT_FALSE(std::filesystem::exists(env.list_file()));
}

TEST_F(DispatchFixture, TheMachineIdIsOneUuidAsAString) {
    const json id = ok("get_machine_id");
    ASSERT_TRUE(id.is_string()) << id.dump();
    EXPECT_EQ(id.get<std::string>().size(), 36U);
    EXPECT_EQ(ok("get_machine_id"), id);
    EXPECT_EQ(call("get_machine_id", json::array()).kind, Kind::Refusal);
}

TEST_F(DispatchFixture, AddTakesPasswordAsStringNullOrMissingAndIgnoresUnknownKeys) {
    const json added = ok("add_connection", {{"name", "<b>\"x\"</b>"},
                                             {"rustdeskId", "1 2"},
                                             {"autoConnect", false},
                                             {"extra", {1, 2}}});
    EXPECT_EQ(added["name"], "<b>\"x\"</b>");
    EXPECT_TRUE(added["password"].is_null());
    EXPECT_EQ(added["status"], "Disconnected");
    EXPECT_EQ(ok("add_connection", {{"name", "n"},
                                    {"rustdeskId", "r"},
                                    {"autoConnect", true},
                                    {"password", nullptr}})["password"],
              nullptr);
    EXPECT_EQ(ok("add_connection", {{"name", "n"},
                                    {"rustdeskId", "r"},
                                    {"autoConnect", true},
                                    {"password", ""}})["password"],
              "");
    EXPECT_EQ(ok("get_connections").size(), 3U);
}

TEST_F(DispatchFixture, ResultsAndFailuresOfEachCommand) {
    for (const char* command :
         {"remove_connection", "start_connection", "start_file_transfer", "stop_connection"}) {
        const DispatchResult result = call(command, {{"id", "missing"}});
        EXPECT_EQ(result.kind, Kind::Failure) << command;
        EXPECT_EQ(result.payload, "Connection not found");
    }
    const std::string id = add("pw");
    // A client that was there when it was chosen and is gone now.
    const auto client = env.root.path() / "client";
    testing::write_program(client);
    EXPECT_EQ(ok("set_rustdesk_path", {{"path", client.string()}}), nullptr);
    EXPECT_EQ(ok("get_rustdesk_path"), (json{{"path", client.string()}, {"exists", true}}));
    std::filesystem::remove(client);
    EXPECT_EQ(ok("get_rustdesk_path"), (json{{"path", client.string()}, {"exists", false}}));
    const json started = ok("start_connection", {{"id", id}});
    EXPECT_EQ(started["status"]["Error"],
              "Halvorin를 찾을 수 없습니다. Halvorin를 설치하거나 설정에서 경로를 지정해 주세요.");
    const DispatchResult transfer = call("start_file_transfer", {{"id", id}});
    EXPECT_EQ(transfer.kind, Kind::Failure);
    EXPECT_EQ(transfer.payload, "Halvorin를 찾을 수 없습니다.");
    for (const char* command : {"start_all", "stop_all", "check_health", "get_connections"}) {
        EXPECT_EQ(ok(command).size(), 1U) << command;
    }
    EXPECT_EQ(ok("stop_connection", {{"id", id}})["status"], "Disconnected");

    const json exported = ok("save_config");
    ASSERT_TRUE(exported.is_string());
    EXPECT_NE(exported.get<std::string>().find("\"password\": \"pw\""), std::string::npos);
    const DispatchResult refused = call("load_config", {{"json", "{}"}});
    EXPECT_EQ(refused.kind, Kind::Failure);
    EXPECT_EQ(refused.payload,
              "invalid type: map, expected a list of connections at line 1 column 1");
    EXPECT_EQ(ok("load_config", {{"json", exported}}).size(), 1U);
    EXPECT_EQ(ok("remove_connection", {{"id", id}}), nullptr);
    EXPECT_EQ(ok("save_config"), "[]");
}

TEST_F(DispatchFixture, SaveConfigWithIdsExportsThoseRecordsInTheListsOrderAndRefusesAnUnknownOne) {
    std::vector<std::string> ids;
    for (const char* name : {"one", "two", "three"}) {
        ids.push_back(ok("add_connection",
                         {{"name", name}, {"rustdeskId", "123"}, {"autoConnect", false}})["id"]);
    }
    const json some =
        json::parse(ok("save_config", {{"ids", {ids[2], ids[0]}}}).get<std::string>());
    ASSERT_EQ(some.size(), 2U);
    EXPECT_EQ(some[0]["name"], "one");
    EXPECT_EQ(some[1]["name"], "three");
    EXPECT_EQ(ok("save_config", {{"ids", json::array()}}), "[]");
    const DispatchResult refused = call("save_config", {{"ids", {ids[1], "nobody"}}});
    EXPECT_EQ(refused.kind, Kind::Failure);
    EXPECT_EQ(refused.payload, "Connection not found: nobody");
}

TEST_F(DispatchFixture, SetRustdeskPathTakesOnlyAClientThatCanBeStartedAndRemembersIt) {
    const std::string before = ok("get_rustdesk_path")["path"];
    const auto folder = env.root.path() / "folder";
    std::filesystem::create_directories(folder);
    for (const auto& [path, failure] : std::vector<std::pair<std::string, std::string>>{
             {"", "경로가 비어 있습니다."},
             {(env.root.path() / "nowhere").string(),
              "파일을 찾을 수 없습니다: " + (env.root.path() / "nowhere").string()},
             {folder.string(), "실행 파일이 아닙니다: " + folder.string()}}) {
        const DispatchResult refused = call("set_rustdesk_path", {{"path", path}});
        EXPECT_EQ(refused.kind, Kind::Failure) << path;
        EXPECT_EQ(refused.payload, failure);
    }
    EXPECT_EQ(ok("get_rustdesk_path")["path"], before);
    EXPECT_FALSE(std::filesystem::exists(env.app_folder() / "settings.json"));

    const auto client = env.root.path() / "클라이언트" / "rustdesk";
    testing::write_program(client);
    EXPECT_EQ(ok("set_rustdesk_path", {{"path", client.string()}}), nullptr);
    EXPECT_EQ(ok("get_rustdesk_path"), (json{{"path", client.string()}, {"exists", true}}));
    EXPECT_EQ(json::parse(testing::read_text(env.app_folder() / "settings.json")),
              (json{{"rustdesk_path", client.string()}}));
}

TEST_F(DispatchFixture, ClientOptionsAreReadAndSetAndRemembered) {
    EXPECT_EQ(ok("get_client_options"), (json{{"newWindowPerConnection", true}}));
    for (const auto& [arguments, refusal] : std::vector<std::pair<json, std::string>>{
             {json::object(),
              "command `set_client_options`: missing required argument `newWindowPerConnection`"},
             {{{"newWindowPerConnection", "N"}},
              "command `set_client_options`: argument `newWindowPerConnection` must be a "
              "boolean, not string"}}) {
        const DispatchResult refused = call("set_client_options", arguments);
        EXPECT_EQ(refused.kind, Kind::Refusal);
        EXPECT_EQ(refused.payload, refusal);
    }
    EXPECT_FALSE(std::filesystem::exists(env.app_folder() / "settings.json"));

    EXPECT_EQ(ok("set_client_options", {{"newWindowPerConnection", false}}), nullptr);
    EXPECT_EQ(ok("get_client_options"), (json{{"newWindowPerConnection", false}}));
    EXPECT_EQ(json::parse(testing::read_text(env.app_folder() / "settings.json")),
              (json{{"new_window_per_connection", false}}));
    EXPECT_EQ(ok("set_client_options", {{"newWindowPerConnection", true}}), nullptr);
    EXPECT_EQ(ok("get_client_options"), (json{{"newWindowPerConnection", true}}));
    EXPECT_EQ(json::parse(testing::read_text(env.app_folder() / "settings.json")), json::object());

    // One that cannot be saved still serves this run.
    std::filesystem::remove(env.app_folder() / "settings.json");
    std::filesystem::create_directories(env.app_folder() / "settings.json" / "blocker");
    testing::CapturedErrors errors;
    const DispatchResult unsaved = call("set_client_options", {{"newWindowPerConnection", false}});
    EXPECT_EQ(unsaved.kind, Kind::Failure);
    EXPECT_TRUE(unsaved.payload.starts_with("이번 실행에서만 이 설정을 씁니다."))
        << unsaved.payload;
    EXPECT_EQ(ok("get_client_options"), (json{{"newWindowPerConnection", false}}));
}

TEST_F(DispatchFixture, APcWhoseTabStayedOpenSaysSoToThePageAlone) {
    const auto client = env.root.path() / "bin" / "rustdesk";
    testing::write_program(client);
    ok("set_rustdesk_path", {{"path", client.string()}});
    constexpr std::uint32_t copy = 50;
    env.processes->running[copy] = true;
    env.client_windows->copy = copy;
    const std::string a = add();
    const std::string b =
        ok("add_connection", {{"name", "b"}, {"rustdeskId", "3"}, {"autoConnect", false}})["id"];
    // Both hand their sessions to the copy, which shows them as tabs of one window.
    ok("start_connection", {{"id", a}});
    env.processes->exits(env.processes->next_pid - 1, 0);
    const std::uint64_t window = env.client_windows->open(copy, "12 - Remote Desktop - RustDesk");
    ok("check_health");
    ok("start_connection", {{"id", b}});
    env.processes->exits(env.processes->next_pid - 1, 0);
    env.client_windows->windows[copy].front().title = "3 - Remote Desktop - RustDesk";
    ok("check_health");

    const json stopped = ok("stop_connection", {{"id", a}});
    EXPECT_EQ(stopped["status"], "Disconnected");
    EXPECT_EQ(stopped["tab_left_open"], true);
    EXPECT_TRUE(env.client_windows->closed.empty()) << window;
    for (const json& record : ok("get_connections")) {
        EXPECT_EQ(record.contains("tab_left_open"), record["id"] == a) << record.dump();
    }
    EXPECT_EQ(ok("save_config").get<std::string>().find("tab_left_open"), std::string::npos);
    ok("start_connection", {{"id", a}});
    EXPECT_FALSE(ok("get_connections")[0].contains("tab_left_open"));
}

// A caller holding an answer is sent the places that changed since; one holding any other, or
// none, gets the whole list, as it does once the list's PCs or their order changed.
TEST_F(DispatchFixture, ListCommandsGivenARevisionAnswerWhatChangedSinceIt) {
    const auto client = env.root.path() / "bin" / "rustdesk";
    testing::write_program(client);
    ok("set_rustdesk_path", {{"path", client.string()}});
    const std::string a = add();
    const std::string b =
        ok("add_connection", {{"name", "b"}, {"rustdeskId", "3"}, {"autoConnect", false}})["id"];
    const auto since = [&](std::string_view command, std::uint64_t revision) {
        return ok(command, {{"since", revision}});
    };

    const json first = since("get_connections", 0);
    ASSERT_EQ(first["connections"].size(), 2U);
    EXPECT_EQ(first["connections"], ok("get_connections"));
    const json quiet = since("check_health", first["revision"]);
    EXPECT_EQ(quiet["changed"], json::array());
    EXPECT_FALSE(quiet.contains("connections"));

    ok("start_connection", {{"id", b}});
    const json started = since("get_connections", quiet["revision"]);
    ASSERT_EQ(started["changed"].size(), 1U);
    EXPECT_EQ(started["changed"][0]["at"], 1);
    EXPECT_EQ(started["changed"][0]["connection"], ok("get_connections")[1]);
    EXPECT_EQ(started["changed"][0]["connection"]["status"], "Connected");
    const json stopped = since("stop_all", started["revision"]);
    ASSERT_EQ(stopped["changed"].size(), 1U);
    EXPECT_EQ(stopped["changed"][0]["connection"]["status"], "Disconnected");

    // Another caller asked in between: the first one's answer is no longer the last.
    const json other = since("get_connections", 0);
    EXPECT_EQ(since("start_all", stopped["revision"])["connections"].size(), 2U);
    EXPECT_GT(other["revision"], stopped["revision"]);
    const json before_removal = since("get_connections", 0);
    ok("remove_connection", {{"id", a}});
    const json removed = since("get_connections", before_removal["revision"]);
    ASSERT_EQ(removed["connections"].size(), 1U);
    EXPECT_EQ(removed["connections"][0]["id"], b);

    const DispatchResult refused = call("get_connections", {{"since", -1}});
    EXPECT_EQ(refused.kind, Kind::Refusal);
    EXPECT_EQ(refused.payload, "command `get_connections`: argument `since` must be a whole "
                               "number of at least 0 or null, not number");
    EXPECT_TRUE(ok("get_connections", {{"since", nullptr}}).is_array());
}

TEST_F(DispatchFixture, CompactResultsMatchTheRecordEncoding) {
    const std::string id = add();
    const DispatchResult result = call("get_connections");
    EXPECT_EQ(result.payload,
              "[{\"id\":\"" + id +
                  "\",\"name\":\"사무실\",\"rustdesk_id\":\"1 2\",\"password\":null,"
                  "\"auto_connect\":true,\"status\":\"Disconnected\","
                  "\"reconnect_attempts\":0,\"last_connected\":null}]");
}

TEST_F(DispatchFixture, ShutDownStopsTheClientsAndTriesAFailedSaveOnceMore) {
    add();
    testing::write_program(env.root.path() / "client");
    ok("set_rustdesk_path", {{"path", (env.root.path() / "client").string()}});
    const std::string started = add();
    ok("start_connection", {{"id", started}});
    // A folder in the list's place makes the next save fail.
    std::filesystem::remove(env.list_file());
    testing::write_text(env.list_file() / "blocker", "");
    {
        testing::CapturedErrors errors;
        add("pw");
        EXPECT_NE(errors.text(), "");
    }
    std::filesystem::remove_all(env.list_file());
    shut_down(manager);
    EXPECT_EQ(env.processes->kills, std::vector<std::uint32_t>{1000});
    EXPECT_EQ(json::parse(testing::read_text(env.list_file())).size(), 3U);
}

TEST_F(DispatchFixture, AClosingWindowCountsTheSessionsItWouldEnd) {
    testing::write_program(env.root.path() / "client");
    ok("set_rustdesk_path", {{"path", (env.root.path() / "client").string()}});
    const std::string a = add();
    const std::string b = add();
    add();
    EXPECT_EQ(sessions_a_close_ends(manager), 0U);
    ok("start_connection", {{"id", a}});
    ok("start_connection", {{"id", b}});
    EXPECT_EQ(sessions_a_close_ends(manager), 2U);
    // A client that ended since the last check ends nothing more, unless a copy that it may
    // have handed its session to runs.
    env.processes->exits(1000, 0);
    EXPECT_EQ(sessions_a_close_ends(manager), 1U);
    env.processes->running[50] = true;
    env.client_windows->copy = 50;
    EXPECT_EQ(sessions_a_close_ends(manager), 2U);
    EXPECT_TRUE(env.processes->kills.empty()) << "counting stops nothing";
    ok("stop_all");
    EXPECT_EQ(sessions_a_close_ends(manager), 0U);
}

class ThrowingProcesses final : public ProcessControl {
  public:
    Result<std::uint32_t> start(const std::filesystem::path&,
                                const std::vector<std::string>&) override {
        throw std::runtime_error("spawn blew up");
    }
    bool is_running(std::uint32_t) override { return false; }
    void kill(std::uint32_t) override {}
    ProcessEnd end_of(std::uint32_t) override { return {}; }
};

TEST(DispatchPoisoning, AFailureInsideACommandPoisonsEveryLaterCommand) {
    TestEnvironment env;
    Environment environment = env.environment();
    environment.processes = std::make_shared<ThrowingProcesses>();
    GuardedManager manager(environment);
    const json added =
        json::parse(dispatch(manager, "add_connection",
                             {{"name", "a"}, {"rustdeskId", "1"}, {"autoConnect", false}})
                        .payload);
    testing::write_program(env.root.path() / "client");
    (void)dispatch(manager, "set_rustdesk_path", {{"path", (env.root.path() / "client").string()}});

    const DispatchResult crashed = dispatch(manager, "start_connection", {{"id", added["id"]}});
    EXPECT_EQ(crashed.kind, Kind::Failure);
    EXPECT_EQ(crashed.payload, "internal error in `start_connection`: spawn blew up");
    const std::string saved = testing::read_text(env.list_file());
    for (const char* command : {"get_connections", "check_health", "start_all"}) {
        const DispatchResult later = dispatch(manager, command, json::object());
        EXPECT_EQ(later.kind, Kind::Failure);
        EXPECT_EQ(later.payload, "poisoned lock: another task failed inside");
    }
    const DispatchResult add = dispatch(
        manager, "add_connection", {{"name", "b"}, {"rustdeskId", "2"}, {"autoConnect", false}});
    EXPECT_EQ(add.payload, "poisoned lock: another task failed inside");
    EXPECT_EQ(testing::read_text(env.list_file()), saved);
    // A refusal is still decided before the lock.
    EXPECT_EQ(dispatch(manager, "nope", json::object()).kind, Kind::Refusal);
    shut_down(manager); // skips the kill and does not throw
    EXPECT_TRUE(manager.poisoned());
    EXPECT_EQ(sessions_a_close_ends(manager), 0U) << "a close that stops nothing asks nothing";
}

} // namespace
} // namespace halvorin
