#include "domain/login_throttle.h"

#include <gtest/gtest.h>

namespace {

using halvorin::account::LoginThrottle;
using halvorin::account::TimePoint;
using namespace std::chrono_literals;

const TimePoint start{std::chrono::seconds(1'800'000'000)};

TEST(LoginThrottle, CountsPerUserNameAcrossAddresses) {
    LoginThrottle throttle;
    for (int i = 0; i < 4; ++i) {
        throttle.record_failure("kim", "10.0.0." + std::to_string(i), start);
    }
    EXPECT_FALSE(throttle.blocked_for("kim", "10.0.0.9", start));
    throttle.record_failure("kim", "10.0.0.4", start + 10s);
    EXPECT_EQ(throttle.blocked_for("kim", "10.0.0.9", start + 10s), 300s);
    EXPECT_FALSE(throttle.blocked_for("lee", "10.0.0.9", start + 10s));
    EXPECT_EQ(throttle.blocked_for("kim", "10.0.0.9", start + 309s), 1s);
    EXPECT_FALSE(throttle.blocked_for("kim", "10.0.0.9", start + 310s));
}

TEST(LoginThrottle, CountsPerAddressAcrossUserNames) {
    LoginThrottle throttle;
    for (const char* name : {"a1", "b2", "c3", "d4", "e5"}) {
        throttle.record_failure(name, "10.0.0.1", start);
    }
    EXPECT_TRUE(throttle.blocked_for("f6", "10.0.0.1", start));
    EXPECT_FALSE(throttle.blocked_for("f6", "10.0.0.2", start));
}

TEST(LoginThrottle, OnlyFailuresWithinFiveMinutesCount) {
    LoginThrottle throttle;
    for (int i = 0; i < 4; ++i) {
        throttle.record_failure("kim", "10.0.0.1", start);
    }
    throttle.record_failure("kim", "10.0.0.1", start + 300s);
    EXPECT_FALSE(throttle.blocked_for("kim", "10.0.0.1", start + 300s));
    // Old entries are swept without forgetting recent ones.
    for (int i = 0; i < 3; ++i) {
        throttle.record_failure("kim", "10.0.0.1", start + 301s);
    }
    EXPECT_FALSE(throttle.blocked_for("kim", "10.0.0.1", start + 400s));
    throttle.record_failure("kim", "10.0.0.1", start + 400s);
    EXPECT_TRUE(throttle.blocked_for("kim", "10.0.0.1", start + 400s));
}

TEST(LoginThrottle, SuccessForgivesTheNameButNotTheAddress) {
    LoginThrottle throttle;
    for (int i = 0; i < 4; ++i) {
        throttle.record_failure("kim", "10.0.0." + std::to_string(i), start);
    }
    throttle.record_success("kim");
    throttle.record_failure("kim", "10.0.0.9", start);
    EXPECT_FALSE(throttle.blocked_for("kim", "10.0.0.8", start));

    for (int i = 0; i < 4; ++i) {
        throttle.record_failure("lee", "10.0.0.1", start);
    }
    throttle.record_success("lee");
    throttle.record_failure("park", "10.0.0.1", start);
    EXPECT_TRUE(throttle.blocked_for("choi", "10.0.0.1", start));
}

} // namespace
