#include "connection/connection_manager.h"
#include "connection/stored_password.h"
#include "lib/dispatch.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace halvorin {
namespace {

using json = nlohmann::json;
using Answer = DispatchResult::Kind;
using testing::read_text;
using testing::TestEnvironment;

constexpr const char* id_change_refused =
    "연결 중인 PC의 RustDesk ID는 바꿀 수 없습니다. 먼저 연결을 해제해 주세요.";

struct UpdateFixture : ::testing::Test {
    TestEnvironment env;
    GuardedManager manager{env.environment()};

    DispatchResult call(std::string_view command, const json& arguments) {
        return dispatch(manager, command, arguments);
    }
    json ok(std::string_view command, const json& arguments = json::object()) {
        const DispatchResult result = call(command, arguments);
        EXPECT_EQ(result.kind, Answer::Success) << command << ": " << result.payload;
        return result.kind == Answer::Success ? json::parse(result.payload) : json();
    }
    std::string add(const json& password = "secret") {
        return ok("add_connection", {{"name", "사무실"},
                                     {"rustdeskId", "123 456"},
                                     {"password", password},
                                     {"autoConnect", false}})["id"];
    }
    json change(const std::string& id, json extra = json::object()) {
        json arguments = {
            {"id", id}, {"name", "창고"}, {"rustdeskId", "789"}, {"autoConnect", true}};
        arguments.update(extra);
        return arguments;
    }
    json saved_record() { return json::parse(read_text(env.list_file())).at(0); }
    // The password in the saved file, unprotected.
    std::optional<std::string> saved_password() {
        const json saved = saved_record()["password"];
        if (saved.is_null()) {
            return std::nullopt;
        }
        return read_stored_password(*env.secrets, saved.get<std::string>()).clear;
    }
    void use_client() {
        const auto client = env.root.path() / "bin" / "client";
        testing::write_program(client);
        ok("set_rustdesk_path", {{"path", client.string()}});
    }
};

TEST_F(UpdateFixture, ArgumentsAreCheckedAsAnAddChecksThem) {
    const std::string id = add();
    struct Case {
        json arguments;
        Answer kind;
        std::string answer;
    };
    const std::vector<Case> cases{
        {{{"id", id}, {"name", "a"}, {"rustdeskId", "1"}},
         Answer::Refusal,
         "command `update_connection`: missing required argument `autoConnect`"},
        {{{"name", "a"}, {"rustdeskId", "1"}, {"autoConnect", true}},
         Answer::Refusal,
         "command `update_connection`: missing required argument `id`"},
        {{{"id", id}, {"rustdeskId", "1"}, {"autoConnect", true}},
         Answer::Refusal,
         "command `update_connection`: missing required argument `name`"},
        {{{"id", id}, {"name", "a"}, {"rustdeskId", 1}, {"autoConnect", true}},
         Answer::Refusal,
         "command `update_connection`: argument `rustdeskId` must be a string, not number"},
        {{{"id", id}, {"name", "a"}, {"rustdeskId", "1"}, {"autoConnect", "true"}},
         Answer::Refusal,
         "command `update_connection`: argument `autoConnect` must be a boolean, not string"},
        {{{"id", id}, {"name", "a"}, {"rustdeskId", "1"}, {"autoConnect", true}, {"password", 7}},
         Answer::Refusal,
         "command `update_connection`: argument `password` must be a string or null, not number"},
        {{{"id", id},
          {"name", "a"},
          {"rustdeskId", "1"},
          {"autoConnect", true},
          {"clearPassword", "yes"}},
         Answer::Refusal,
         "command `update_connection`: argument `clearPassword` must be a boolean or null, not "
         "string"},
        {{{"id", "missing"}, {"name", "a"}, {"rustdeskId", "1"}, {"autoConnect", true}},
         Answer::Failure,
         "Connection not found"},
        {{{"id", id},
          {"name", "a"},
          {"rustdeskId", "1"},
          {"autoConnect", true},
          {"password", "new"},
          {"clearPassword", true}},
         Answer::Failure,
         "새 비밀번호와 비밀번호 지우기를 함께 쓸 수 없습니다."},
    };
    const std::string before = read_text(env.list_file());
    for (const Case& c : cases) {
        const DispatchResult result = call("update_connection", c.arguments);
        EXPECT_EQ(result.kind, c.kind) << c.arguments.dump();
        EXPECT_EQ(result.payload, c.answer);
    }
    EXPECT_EQ(read_text(env.list_file()), before);
    EXPECT_EQ(ok("get_connections")[0]["name"], "사무실");
}

TEST_F(UpdateFixture, AnUpdateKeepsIdPlaceAndHistoryAndIsSaved) {
    add();
    const std::string id = add();
    add();
    use_client();
    ok("start_connection", {{"id", id}});
    ok("stop_connection", {{"id", id}});
    const json before = ok("get_connections")[1];
    ASSERT_FALSE(before["last_connected"].is_null());

    const json updated = ok("update_connection", change(id, {{"rustdeskId", "9 9"}}));
    const json listed = ok("get_connections");
    EXPECT_EQ(listed[1], updated) << "answered as the list shows it, in its place";
    EXPECT_EQ(updated["id"], id);
    EXPECT_EQ(updated["name"], "창고");
    EXPECT_EQ(updated["rustdesk_id"], "9 9");
    EXPECT_EQ(updated["auto_connect"], true);
    EXPECT_EQ(updated["password"], "secret");
    for (const char* kept : {"status", "reconnect_attempts", "last_connected"}) {
        EXPECT_EQ(updated[kept], before[kept]) << kept;
    }
    const json saved = json::parse(read_text(env.list_file()));
    ASSERT_EQ(saved.size(), 3U);
    EXPECT_EQ(saved[1]["id"], id);
    EXPECT_EQ(saved[1]["name"], "창고");
    EXPECT_EQ(saved[1]["rustdesk_id"], "9 9");
    EXPECT_EQ(saved[1]["last_connected"], before["last_connected"]);

    // The next run reads the change, and the next start gives the client the new ID.
    GuardedManager next{env.environment()};
    const json reloaded = json::parse(dispatch(next, "get_connections", json::object()).payload);
    EXPECT_EQ(reloaded[1]["name"], "창고");
    ok("start_connection", {{"id", id}});
    EXPECT_EQ(env.processes->starts.back().arguments,
              (std::vector<std::string>{"--connect", "99", "--password", "secret"}));
}

TEST_F(UpdateFixture, AnEmptyOrMissingPasswordKeepsTheStoredOneAndClearPasswordRemovesIt) {
    struct Case {
        const char* what;
        json extra;
        std::optional<std::string> password;
    };
    const std::vector<Case> cases{
        {"missing", json::object(), "secret"},
        {"null", {{"password", nullptr}}, "secret"},
        {"empty", {{"password", ""}}, "secret"},
        {"clear false", {{"clearPassword", false}}, "secret"},
        {"clear null", {{"clearPassword", nullptr}}, "secret"},
        {"new", {{"password", "새 비번"}}, "새 비번"},
        {"new, clear false", {{"password", "n"}, {"clearPassword", false}}, "n"},
        {"cleared", {{"clearPassword", true}}, std::nullopt},
        {"cleared, empty password", {{"clearPassword", true}, {"password", ""}}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string id = add();
        const json updated = ok("update_connection", change(id, c.extra));
        EXPECT_EQ(updated["password"], c.password ? json(*c.password) : json()) << c.what;
        EXPECT_EQ(saved_password(), c.password) << c.what;
        ok("remove_connection", {{"id", id}});
    }
    // A PC without a password stays without one.
    const std::string none = add(nullptr);
    EXPECT_TRUE(ok("update_connection", change(none))["password"].is_null());
}

TEST_F(UpdateFixture, TheIdCannotChangeWhileTheSessionRuns) {
    use_client();
    const std::string id = add();
    const std::string other = add();
    ok("start_connection", {{"id", id}});

    const DispatchResult refused = call("update_connection", change(id));
    EXPECT_EQ(refused.kind, Answer::Failure);
    EXPECT_EQ(refused.payload, id_change_refused);
    const json stored = ok("get_connections")[0];
    EXPECT_EQ(stored["name"], "사무실") << "a refused change changes nothing";
    EXPECT_EQ(stored["status"], "Connected");
    EXPECT_EQ(saved_record()["name"], "사무실");

    // Blanks alone give the client the same ID; the rest may change while it runs.
    const json renamed = ok("update_connection", change(id, {{"rustdeskId", " 123456 "}}));
    EXPECT_EQ(renamed["name"], "창고");
    EXPECT_EQ(renamed["status"], "Connected");
    EXPECT_EQ(ok("check_health")[0]["status"], "Connected");
    // Another PC's ID may be taken over (the page warns of it).
    EXPECT_EQ(ok("update_connection", change(other, {{"rustdeskId", "123 456"}}))["rustdesk_id"],
              "123 456");

    ok("stop_connection", {{"id", id}});
    EXPECT_EQ(ok("update_connection", change(id))["rustdesk_id"], "789");
}

TEST_F(UpdateFixture, AKeptPasswordThatThisUserCannotReadIsWrittenBackUntilReplaced) {
    add();
    const std::string file = read_text(env.list_file());
    const json protected_value = saved_record()["password"];
    // The same file under another account, whose key cannot open it.
    TestEnvironment other_account;
    testing::write_text(other_account.list_file(), file);
    GuardedManager other{other_account.environment()};
    const auto saved_there = [&] {
        return json::parse(read_text(other_account.list_file())).at(0)["password"];
    };
    const std::string id =
        json::parse(dispatch(other, "get_connections", json::object()).payload)[0]["id"];

    EXPECT_EQ(dispatch(other, "update_connection", change(id)).kind, Answer::Success);
    EXPECT_EQ(saved_there(), protected_value);
    EXPECT_EQ(dispatch(other, "update_connection", change(id, {{"clearPassword", true}})).kind,
              Answer::Success);
    EXPECT_TRUE(saved_there().is_null());
}

} // namespace
} // namespace halvorin
