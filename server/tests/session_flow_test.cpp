#include "support/running_service.h"

#include <gtest/gtest.h>

using halvorin::account::testing::Api;
using halvorin::account::testing::RunningService;
using halvorin::account::testing::TemporaryFolder;
using nlohmann::json;

namespace {

const json office_list = json::array({
    {{"id", "0b6f3c9e-1d2a-4c5b-8e7f-9a0b1c2d3e4f"},
     {"name", "본사 서버실"},
     {"rustdesk_id", "123 456 789"},
     {"password", "pa\"ss\\wörd"},
     {"auto_connect", true},
     {"tags", {"본사", "Rack \"B\" \\ 3층"}}},
    {{"id", "imported-1"},
     {"name", "Front desk"},
     {"rustdesk_id", "987654321"},
     {"password", nullptr},
     {"auto_connect", false}},
    {{"id", "imported-2"},
     {"name", ""},
     {"rustdesk_id", ""},
     {"password", ""},
     {"auto_connect", false}},
});

TEST(SessionFlow, RegisterSignInPushAndPullGiveBackTheSameList) {
    RunningService service;
    Api api(service);

    // The blanks around the name are dropped, but its capitals are kept for display.
    const auto registered = api.register_account("  Operator.Kim ", "abcd");
    ASSERT_EQ(registered.status, 201) << registered.body;
    EXPECT_EQ(registered.body["username"], "Operator.Kim");
    EXPECT_EQ(registered.body["token"].get<std::string>().size(), 43u);

    // Another case and surrounding blanks reach the same account, shown as registered.
    const auto signed_in = api.sign_in("operator.KIM\t", "abcd");
    ASSERT_EQ(signed_in.status, 200) << signed_in.body;
    EXPECT_EQ(signed_in.body["username"], "Operator.Kim");
    const std::string token = signed_in.body["token"];
    EXPECT_NE(token, registered.body["token"]);

    const auto empty = api.pull(token);
    EXPECT_EQ(empty.status, 200);
    // A new account has an empty list, which is a normal answer and not an error.
    EXPECT_EQ(empty.body, json::array());

    const auto pushed = api.push(token, office_list);
    EXPECT_EQ(pushed.status, 200) << pushed.body;
    EXPECT_EQ(api.pull(token).body, office_list);
    // Both tokens of the account stay valid and see the same list.
    EXPECT_EQ(api.pull(registered.body["token"]).body, office_list);
}

TEST(SessionFlow, APushDropsWhatItsSignInNoLongerHoldsAndAnEmptyPushClearsIt) {
    RunningService service;
    Api api(service);
    const std::string token = api.new_account("kim");

    ASSERT_EQ(api.push(token, office_list).status, 200);
    ASSERT_EQ(api.pull(token).body, office_list);

    // The account keeps the order in which PCs joined it.
    const json reordered = json::array({office_list[2], office_list[0]});
    ASSERT_EQ(api.push(token, reordered).status, 200);
    // The push sent entries 2 and 0. Entry 1 is dropped because this same sign-in held it before,
    // and the other two come back as 0, 2, so the order of the push is not taken over.
    EXPECT_EQ(api.pull(token).body, json::array({office_list[0], office_list[2]}));

    ASSERT_EQ(api.push(token, json::array()).status, 200);
    EXPECT_EQ(api.pull(token).body, json::array());
}

TEST(SessionFlow, UserNamesAreUniqueWithoutRegardToCase) {
    RunningService service;
    Api api(service);
    api.new_account("Park");

    // Trimmed and compared without case, " PARK" is the same name as "Park".
    const auto taken = api.register_account(" PARK", "other-password");
    EXPECT_EQ(taken.status, 409);
    EXPECT_EQ(taken.body["error"], "이미 사용 중인 아이디입니다");
    // The first owner's password still signs in; the second one never did.
    EXPECT_EQ(api.sign_in("park", "pass1234").status, 200);
    EXPECT_EQ(api.sign_in("park", "other-password").status, 401);
}

TEST(SessionFlow, AccountsSeeOnlyTheirOwnLists) {
    RunningService service;
    Api api(service);
    const std::string kim = api.new_account("kim");
    const std::string lee = api.new_account("lee");
    // Contains "imported-1", an id that kim's list has too. Were records keyed by id alone, lee's
    // empty push below would also remove kim's PC.
    const json lee_list = json::array({office_list[1]});

    ASSERT_EQ(api.push(kim, office_list).status, 200);
    ASSERT_EQ(api.push(lee, lee_list).status, 200);
    EXPECT_EQ(api.pull(kim).body, office_list);
    EXPECT_EQ(api.pull(lee).body, lee_list);

    // Ids shared between accounts are separate records.
    ASSERT_EQ(api.push(lee, json::array()).status, 200);
    EXPECT_EQ(api.pull(kim).body, office_list);
    EXPECT_EQ(api.pull(lee).body, json::array());
}

TEST(SessionFlow, AccountsListsAndTokensSurviveARestart) {
    const TemporaryFolder folder;
    std::string token;
    {
        // The scope ends this service before the second opens the folder; the token outlives it,
        // so the pull afterwards needs no new sign-in.
        RunningService first(folder.path(), [](auto&) {});
        Api api(first);
        token = api.new_account("kim", "secret-1");
        ASSERT_EQ(api.push(token, office_list).status, 200);
    }
    RunningService second(folder.path(), [](auto&) {});
    Api api(second);
    EXPECT_EQ(api.pull(token).body, office_list);
    EXPECT_EQ(api.sign_in("kim", "secret-1").status, 200);
}

TEST(SessionFlow, TokensExpireAfterTheirLifetime) {
    // One hour, passed by moving the service's clock forward rather than by waiting.
    RunningService service([](auto& options) { options.token_lifetime = std::chrono::hours(1); });
    Api api(service);
    const std::string token = api.new_account("kim");
    ASSERT_EQ(api.push(token, office_list).status, 200);

    service.clock().advance(std::chrono::minutes(59));
    EXPECT_EQ(api.pull(token).status, 200);

    service.clock().advance(std::chrono::minutes(1));
    // Exactly 60 minutes after the start the token is already refused, so the end of the lifetime
    // is not part of it. The pull at 59 minutes did not extend it either.
    const auto expired = api.pull(token);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.body["error"], "로그인이 만료되었습니다. 다시 로그인하세요");
    // An empty push would clear the list if it were carried out, which makes the final pull a real
    // check that it was not.
    EXPECT_EQ(api.push(token, json::array()).status, 401);

    // A new sign-in gets a fresh token, and the expired push changed nothing.
    const auto renewed = api.sign_in("kim", "pass1234");
    ASSERT_EQ(renewed.status, 200);
    EXPECT_EQ(api.pull(renewed.body["token"]).body, office_list);
}

} // namespace
