#include "support/running_service.h"

#include <gtest/gtest.h>

namespace {

using halvorin::account::testing::Api;
using halvorin::account::testing::RunningService;

TEST(ThrottleApi, FiveFailuresBlockSignInForFiveMinutesEvenWithTheRightPassword) {
    RunningService service;
    Api api(service);
    api.new_account("kim", "right-password");

    for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_EQ(api.sign_in("kim", "wrong").status, 401) << attempt;
    }
    const auto blocked = api.sign_in("kim", "right-password");
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.body["error"], "로그인 시도가 너무 많습니다. 5분 후에 다시 시도하세요");
    EXPECT_EQ(blocked.headers.find("Retry-After")->second, "300");

    service.clock().advance(std::chrono::seconds(150));
    const auto later = api.sign_in("kim", "right-password");
    EXPECT_EQ(later.status, 429);
    EXPECT_EQ(later.body["error"], "로그인 시도가 너무 많습니다. 3분 후에 다시 시도하세요");

    service.clock().advance(std::chrono::seconds(150));
    EXPECT_EQ(api.sign_in("kim", "right-password").status, 200);
}

TEST(ThrottleApi, BehindAProxyTheForwardedAddressIsCountedNotTheProxy) {
    RunningService service([](auto& options) { options.http.proxy_header = "X-Real-IP"; });
    Api api(service);
    api.new_account("kim", "right-password");
    api.new_account("lee", "right-password");

    const httplib::Headers guesser{{"X-Real-IP", "203.0.113.7"}};
    for (const char* name : {"kim", "park", "choi", "jung", "kang"}) {
        EXPECT_EQ(api.sign_in(name, "wrong", guesser).status, 401) << name;
    }
    EXPECT_EQ(api.sign_in("lee", "right-password", guesser).status, 429);
    // Another client behind the same proxy is not punished for the guesser.
    EXPECT_EQ(api.sign_in("lee", "right-password", {{"X-Real-IP", "198.51.100.2"}}).status, 200);
}

} // namespace
