// Signing out, changing the password and deleting the account, with their failures.
#include "support/database_peek.h"
#include "support/running_service.h"

#include <gtest/gtest.h>

namespace {

using halvorin::account::testing::Api;
using halvorin::account::testing::count_rows;
using halvorin::account::testing::Reply;
using halvorin::account::testing::RunningService;

// A list of one PC: array() takes the outer braces as the list, and the pairs inside become its
// single object.
const nlohmann::json one_pc = nlohmann::json::array({{{"id", "a-1"},
                                                      {"name", "본사"},
                                                      {"rustdesk_id", "1"},
                                                      {"password", "pw"},
                                                      {"auto_connect", false}}});

// Each test gets a service of its own with one account, kim, whose first token is m_token. Row
// counts over whole tables therefore see only what the test itself made.
class AccountChanges : public ::testing::Test {
  protected:
    AccountChanges() : m_api(m_service) { m_token = m_api.new_account("kim", "old-pass"); }

    // Makes a further sign-in of kim, without a machine id. It uses EXPECT because the ASSERT
    // macros cannot return from a function with a result; a reply without a token gives an empty
    // string.
    std::string sign_in(const std::string& password = "old-pass") {
        const Reply reply = m_api.sign_in("kim", password);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.body.value("token", "");
    }

    // Declared before m_api, which is built from it: members are made in this order and destroyed
    // in reverse.
    RunningService m_service;
    Api m_api;
    std::string m_token;
};

TEST_F(AccountChanges, SigningOutRevokesThatTokenOnly) {
    const std::string other = sign_in();
    const Reply out = m_api.call("POST", "/auth/logout", m_token);
    EXPECT_EQ(out.status, 200) << out.body;
    EXPECT_EQ(m_api.pull(m_token).status, 401);
    // A revoked token cannot sign out again; it is refused like the empty one below.
    EXPECT_EQ(m_api.call("POST", "/auth/logout", m_token).status, 401);
    EXPECT_EQ(m_api.pull(other).status, 200);
    EXPECT_EQ(m_api.call("POST", "/auth/logout", "").status, 401);
    // A sign-in without a machine id was a machine of its own; what it knew goes with it.
    EXPECT_EQ(count_rows(m_service.options(), "machines"), 1);
}

TEST_F(AccountChanges, APasswordChangeKeepsThisSignInAndRevokesEveryOther) {
    const std::string other = sign_in();
    // The list is pushed by the sign-in about to be revoked, so the last check can show that its
    // data outlives it.
    ASSERT_EQ(m_api.push(other, one_pc).status, 200);
    const Reply changed = m_api.call("POST", "/auth/password", m_token,
                                     {{"password", "old-pass"}, {"new_password", "new-pass"}});
    EXPECT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(m_api.pull(m_token).status, 200);
    EXPECT_EQ(m_api.pull(other).status, 401);
    EXPECT_EQ(m_api.sign_in("kim", "old-pass").status, 401);
    EXPECT_EQ(m_api.sign_in("kim", "new-pass").status, 200);
    // The PC pushed under the other token is still in the account's list.
    EXPECT_EQ(m_api.pull(m_token).body.size(), 1u);
}

TEST_F(AccountChanges, APasswordChangeIsRefusedWithAWrongPasswordOrANewOneThatBreaksTheRules) {
    // A wrong current password is 403, while a body that breaks a rule is 400. The lengths lie
    // just outside the limits: abc has 3 characters where 4 are needed, and the long one has 257
    // where 256 are allowed. Only one case gives a wrong password, fewer than the throttle test
    // below needs for a block.
    const struct {
        nlohmann::json body;
        int status;
        const char* error;
    } cases[] = {
        {{{"password", "wrong"}, {"new_password", "new-pass"}},
         403,
         "비밀번호가 올바르지 않습니다"},
        {{{"password", "old-pass"}, {"new_password", "abc"}},
         400,
         "비밀번호는 4자 이상이어야 합니다"},
        {{{"password", "old-pass"}, {"new_password", std::string(257, 'x')}},
         400,
         "비밀번호는 256자 이하여야 합니다"},
        {{{"password", "old-pass"}}, 400, "'new_password' 항목이 없습니다"},
        {{{"password", 1234}, {"new_password", "new-pass"}},
         400,
         "'password' 항목은 문자열이어야 합니다"},
    };
    for (const auto& tried : cases) {
        const Reply reply = m_api.call("POST", "/auth/password", m_token, tried.body);
        EXPECT_EQ(reply.status, tried.status) << tried.body;
        EXPECT_EQ(reply.body.value("error", ""), tried.error) << tried.body;
    }
    // The same body would be accepted with a token; without one it is refused before any change.
    EXPECT_EQ(m_api
                  .call("POST", "/auth/password", "",
                        {{"password", "old-pass"}, {"new_password", "new-pass"}})
                  .status,
              401);
    // None of the refused requests replaced the password.
    EXPECT_EQ(m_api.sign_in("kim", "old-pass").status, 200);
}

// A stolen token must not buy unlimited guesses at the password it would need.
TEST_F(AccountChanges, WrongPasswordsCountInTheSignInThrottle) {
    // Five wrong guesses are each answered with 403. The sixth request has the right password, so
    // its 429 can only come from the throttle.
    for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_EQ(m_api.call("DELETE", "/account", m_token, {{"password", "wrong"}}).status, 403);
    }
    EXPECT_EQ(m_api.call("DELETE", "/account", m_token, {{"password", "old-pass"}}).status, 429);
    // The block covers the login path as well, although the failures came from account deletion.
    EXPECT_EQ(m_api.sign_in("kim", "old-pass").status, 429);
    // The token still reads the list: the throttle stops password checks, not signed-in use, and
    // the account was not deleted.
    EXPECT_EQ(m_api.pull(m_token).status, 200);
}

TEST_F(AccountChanges, DeletingTheAccountTakesEverythingItHeld) {
    const std::string other = sign_in();
    ASSERT_EQ(m_api.push(m_token, one_pc).status, 200);
    // Both sign-ins have now used the list, one by pushing and one by pulling, before everything
    // is deleted.
    ASSERT_EQ(m_api.pull(other).status, 200);
    // A wrong password and a missing one leave the account in place, or the deletion below could
    // not succeed.
    EXPECT_EQ(m_api.call("DELETE", "/account", m_token, {{"password", "wrong"}}).status, 403);
    EXPECT_EQ(m_api.call("DELETE", "/account", m_token, nlohmann::json::object()).status, 400);

    const Reply deleted = m_api.call("DELETE", "/account", m_token, {{"password", "old-pass"}});
    EXPECT_EQ(deleted.status, 200) << deleted.body;
    EXPECT_EQ(m_api.pull(m_token).status, 401);
    EXPECT_EQ(m_api.pull(other).status, 401);
    EXPECT_EQ(m_api.sign_in("kim", "old-pass").status, 401);
    // kim is the only account here, so each table must be empty, not merely smaller.
    for (const char* table : {"accounts", "records", "links", "machines", "sign_ins"}) {
        EXPECT_EQ(count_rows(m_service.options(), table), 0) << table;
    }
    // The name is free again, with nothing of the old account.
    const std::string again = m_api.new_account("kim", "another");
    EXPECT_EQ(m_api.pull(again).body, nlohmann::json::array());
}

TEST_F(AccountChanges, ASignInNamesItsMachineByAUuid) {
    // The same UUID in upper and then lower case: letter case must not make a second machine.
    const Reply named = m_api.sign_in_on("0F8FAD5B-D9CB-469F-A165-70867728950E", "kim", "old-pass");
    EXPECT_EQ(named.status, 200) << named.body;
    const Reply again = m_api.sign_in_on("0f8fad5b-d9cb-469f-a165-70867728950e", "kim", "old-pass");
    EXPECT_EQ(again.status, 200) << again.body;
    // One machine for both, beside the registration's own.
    EXPECT_EQ(count_rows(m_service.options(), "machines"), 2);

    // Registration names its machine too.
    const nlohmann::json registration{{"username", "lee"},
                                      {"password", "pass1234"},
                                      {"machine", "1b4e28ba-2fa1-11d2-883f-0016d3cca427"}};
    ASSERT_EQ(m_api.send("POST", "/api/auth/register", {}, registration.dump(), "application/json")
                  .status,
              201);
    ASSERT_EQ(m_api.sign_in_on("1b4e28ba-2fa1-11d2-883f-0016d3cca427", "lee", "pass1234").status,
              200);
    // The two machines of kim and one of lee. A fourth would mean that registration and sign-in
    // did not agree on lee's id.
    EXPECT_EQ(count_rows(m_service.options(), "machines"), 3);

    // In order: plain text, a last group one digit short, a wrong character for the first hyphen,
    // a letter beyond f, and a number instead of a string. The user name and password are right
    // each time, so the 400 is about the machine alone.
    for (const nlohmann::json& machine :
         {nlohmann::json("not-a-uuid"), nlohmann::json("0f8fad5b-d9cb-469f-a165-70867728950"),
          nlohmann::json("0f8fad5bxd9cb-469f-a165-70867728950e"),
          nlohmann::json("0f8fad5b-d9cb-469f-a165-70867728950g"), nlohmann::json(42)}) {
        const nlohmann::json body{
            {"username", "kim"}, {"password", "old-pass"}, {"machine", machine}};
        const Reply refused =
            m_api.send("POST", "/api/auth/login", {}, body.dump(), "application/json");
        EXPECT_EQ(refused.status, 400) << machine;
        EXPECT_EQ(refused.body.value("error", ""), "'machine' 항목은 UUID 형식이어야 합니다");
    }
}

} // namespace
