/*
 * Sends sign-ins and registrations to a running service and checks when they are answered with
 * 429, how long the wait is and what the failures are counted against. Each test starts its own
 * service and makes its accounts first, so no count carries over between tests. Where a test needs
 * several clients, it names a proxy header in the options and puts a different address in it for
 * each. Waits pass by advancing the service's clock, not by sleeping. The order of requests within
 * a test matters, since each expectation builds on the failures before it.
 */
#include "support/running_service.h"

#include <gtest/gtest.h>

namespace {

using halvorin::account::testing::Api;
using halvorin::account::testing::Reply;
using halvorin::account::testing::RunningService;

TEST(ThrottleApi, FiveFailuresBlockSignInForFiveMinutesEvenWithTheRightPassword) {
    RunningService service;
    Api api(service);
    api.new_account("kim", "right-password");

    for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_EQ(api.sign_in("kim", "wrong").status, 401) << attempt;
    }
    // The sixth attempt has the right password, so a 429 shows that the block holds whatever the
    // password is.
    const auto blocked = api.sign_in("kim", "right-password");
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.body["error"], "로그인 시도가 너무 많습니다. 5분 후에 다시 시도하세요");
    // The header gives the wait in seconds, the text in minutes.
    EXPECT_EQ(blocked.headers.find("Retry-After")->second, "300");

    // Half of the 300 seconds leaves 150, which is two and a half minutes; the text rounds up to
    // 3.
    service.clock().advance(std::chrono::seconds(150));
    const auto later = api.sign_in("kim", "right-password");
    EXPECT_EQ(later.status, 429);
    EXPECT_EQ(later.body["error"], "로그인 시도가 너무 많습니다. 3분 후에 다시 시도하세요");

    // Now exactly 300 seconds have passed since the block began. Success here also shows that the
    // two refused attempts did not prolong it.
    service.clock().advance(std::chrono::seconds(150));
    EXPECT_EQ(api.sign_in("kim", "right-password").status, 200);
}

TEST(ThrottleApi, BehindAProxyTheForwardedAddressIsCountedNotTheProxy) {
    RunningService service([](auto& options) { options.http.proxy_header = "X-Real-IP"; });
    Api api(service);
    api.new_account("kim", "right-password");
    api.new_account("lee", "right-password");

    const httplib::Headers guesser{{"X-Real-IP", "203.0.113.7"}};
    // Five different names fail once each, so only the address reaches five failures. Names
    // without an account get the same 401 and count too.
    for (const char* name : {"kim", "park", "choi", "jung", "kang"}) {
        EXPECT_EQ(api.sign_in(name, "wrong", guesser).status, 401) << name;
    }
    // No sign-in for lee has failed, so this refusal can come only from the address.
    EXPECT_EQ(api.sign_in("lee", "right-password", guesser).status, 429);
    // Another client behind the same proxy is not punished for the guesser.
    EXPECT_EQ(api.sign_in("lee", "right-password", {{"X-Real-IP", "198.51.100.2"}}).status, 200);
}

// Each registration costs a 64 MiB hash and an account: one client makes five an hour.
TEST(ThrottleApi, OneAddressRegistersFiveAccountsAnHour) {
    RunningService service([](auto& options) {
        options.http.proxy_header = "X-Real-IP";
        options.registrations_per_hour = 5;
    });
    Api api(service);
    auto from = [](const std::string& address) { return httplib::Headers{{"X-Real-IP", address}}; };
    auto register_from = [&](const std::string& name, const std::string& address) {
        return api.send("POST", "/api/auth/register", from(address),
                        nlohmann::json{{"username", name}, {"password", "pass1234"}}.dump(),
                        "application/json");
    };
    // The five addresses differ but share their first 64 bits, so they use up one allowance
    // together.
    for (int made = 1; made <= 5; ++made) {
        EXPECT_EQ(
            register_from("user" + std::to_string(made), "2001:db8:1:2::" + std::to_string(made))
                .status,
            201)
            << made;
    }
    const Reply refused = register_from("user6", "2001:db8:1:2::6");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body["error"], "가입 시도가 너무 많습니다. 60분 후에 다시 시도하세요");
    // The clock has not moved since the first registration, so the whole hour is left.
    EXPECT_EQ(refused.headers.find("Retry-After")->second, "3600");
    // The same name succeeds from elsewhere, so the refused request did not take it.
    EXPECT_EQ(register_from("user6", "198.51.100.2").status, 201);

    service.clock().advance(std::chrono::minutes(60));
    EXPECT_EQ(register_from("user7", "2001:db8:1:2::7").status, 201);
}

// One holder of an IPv6 /64 has a fresh address for every guess: the network counts as one.
TEST(ThrottleApi, GuessesFromOneIpv6NetworkCountAsFromOneAddress) {
    RunningService service([](auto& options) { options.http.proxy_header = "X-Real-IP"; });
    Api api(service);
    api.new_account("kim", "right-password");
    auto from = [](const std::string& address) { return httplib::Headers{{"X-Real-IP", address}}; };

    int guess = 0;
    for (const char* name : {"kim", "park", "choi", "jung", "kang"}) {
        const std::string address = "2001:db8:1:2::" + std::to_string(++guess);
        EXPECT_EQ(api.sign_in(name, "wrong", from(address)).status, 401) << name;
    }
    // The first four groups, 2001:db8:1:2, are the /64 network. This address shares them with the
    // guesses, though its fifth group differs; the next one has 3 as its fourth group and is
    // another network.
    EXPECT_EQ(api.sign_in("kim", "right-password", from("2001:db8:1:2:ffff::9")).status, 429);
    EXPECT_EQ(api.sign_in("kim", "right-password", from("2001:db8:1:3::9")).status, 200);
}

TEST(ThrottleApi, FailuresFromEverywhereNeverLockTheOwnerOutFromAnAddressThatDidNotFail) {
    RunningService service([](auto& options) { options.http.proxy_header = "X-Real-IP"; });
    Api api(service);
    api.new_account("kim", "right-password");
    auto from = [](const std::string& address) { return httplib::Headers{{"X-Real-IP", address}}; };

    // Seven wrong passwords, each from another address: no address or pair reaches its limit.
    for (int attempt = 1; attempt <= 7; ++attempt) {
        // Every attempt must answer 401 and not 429: the failures for the name mount up, but an
        // address without a failure of its own is not held back.
        const auto address = "198.51.100." + std::to_string(attempt);
        EXPECT_EQ(api.sign_in("kim", "wrong", from(address)).status, 401) << attempt;
    }
    // An address that failed waits out the name's delay, right password or not, a minute at
    // most; it then signs in.
    const Reply delayed = api.sign_in("kim", "right-password", from("198.51.100.1"));
    // This address failed once in the loop, so the name's delay applies to it. Twenty seconds are
    // left, which the text rounds up to one minute.
    EXPECT_EQ(delayed.status, 429);
    EXPECT_EQ(delayed.body["error"], "로그인 시도가 너무 많습니다. 1분 후에 다시 시도하세요");
    EXPECT_EQ(delayed.headers.find("Retry-After")->second, "20");
    service.clock().advance(std::chrono::seconds(20));
    EXPECT_EQ(api.sign_in("kim", "right-password", from("198.51.100.1")).status, 200);

    // Five more from one address: that address is blocked for five minutes, with any name;
    // the owner elsewhere signs in at once, even while the name's delay runs.
    for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_EQ(api.sign_in("kim", "wrong", from("203.0.113.7")).status, 401) << attempt;
    }
    // The name lee has no account here and still gets 429, not 401.
    for (const char* name : {"kim", "lee"}) {
        const Reply blocked = api.sign_in(name, "right-password", from("203.0.113.7"));
        EXPECT_EQ(blocked.status, 429) << name;
        EXPECT_EQ(blocked.headers.find("Retry-After")->second, "300") << name;
    }
    // This address has not been used before in the test.
    EXPECT_EQ(api.sign_in("kim", "right-password", from("192.0.2.9")).status, 200);
}

TEST(ThrottleApi, RegisteringTakenNamesCountsAgainstTheAddressWithFailedSignIns) {
    RunningService service([](auto& options) { options.http.proxy_header = "X-Real-IP"; });
    Api api(service);
    api.new_account("kim", "right-password");
    const httplib::Headers prober{{"X-Real-IP", "203.0.113.7"}};
    auto register_from = [&](const std::string& name, const httplib::Headers& headers) {
        const nlohmann::json body{{"username", name}, {"password", "pass1234"}};
        return api.send("POST", "/api/auth/register", headers, body.dump(), "application/json");
    };

    // A new name is no guess; a taken one keeps its own answer, and counts.
    EXPECT_EQ(register_from("lee", prober).status, 201);
    // KIM is taken because kim exists: names are compared without regard to case.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Reply taken = register_from("KIM", prober);
        EXPECT_EQ(taken.status, 409) << attempt;
        EXPECT_EQ(taken.body["error"], "이미 사용 중인 아이디입니다") << attempt;
    }
    // The three taken names and these two sign-ins make five failures. Had the registration of lee
    // counted, the second sign-in would be the sixth and answer 429.
    EXPECT_EQ(api.sign_in("park", "wrong", prober).status, 401);
    EXPECT_EQ(api.sign_in("kim", "wrong", prober).status, 401);

    // The name choi is free, so the refusal comes from the address. The wait is the 300 seconds of
    // the sign-in block, which thus covers registration as well.
    const Reply refused = register_from("choi", prober);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.headers.find("Retry-After")->second, "300");
    EXPECT_EQ(api.sign_in("lee", "pass1234", prober).status, 429);
    EXPECT_EQ(register_from("choi", {{"X-Real-IP", "198.51.100.2"}}).status, 201);
}

} // namespace
