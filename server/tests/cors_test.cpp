/*
 * Checks which origins the service's CORS headers admit, for preflight OPTIONS requests and for
 * ordinary replies, failures included. A test starts a RunningService, sends requests through an
 * Api tied to it, and compares the status and headers of the Reply. Because a missing header reads
 * as an empty string, one equality check can expect either an echoed origin or none.
 */
#include "support/running_service.h"

#include <gtest/gtest.h>

namespace {

using halvorin::account::testing::Api;
using halvorin::account::testing::Reply;
using halvorin::account::testing::RunningService;
using halvorin::account::testing::test_origin;

// Absent and empty headers both come back as "", so use this where the two mean the same.
std::string header(const Reply& reply, const std::string& name) {
    const auto found = reply.headers.find(name);
    return found == reply.headers.end() ? "" : found->second;
}

struct Preflight {
    const char* origin;
    const char* path;
    int status;
    bool allowed;
};

TEST(Cors, PreflightAnswersTheAllowedOriginsOnly) {
    RunningService service;
    Api api(service);
    // The last row is an allowed origin with a suffix, which a mere prefix comparison would let
    // through. Browsers send "null" for opaque origins, such as sandboxed frames.
    const Preflight cases[] = {
        {"halvorin://app", "/api/connections", 204, true},
        {"halvorin://app", "/api/connections/sync", 204, true},
        {"halvorin://app", "/api/auth/login", 204, true},
        {test_origin, "/api/auth/register", 204, true},
        {"https://evil.example", "/api/connections", 403, false},
        {"null", "/api/connections", 403, false},
        {"halvorin://app.evil", "/api/connections", 403, false},
    };
    for (const Preflight& preflight : cases) {
        SCOPED_TRACE(std::string(preflight.origin) + " " + preflight.path);
        const Reply reply =
            api.send("OPTIONS", preflight.path,
                     {{"Origin", preflight.origin},
                      {"Access-Control-Request-Method", "PUT"},
                      {"Access-Control-Request-Headers", "authorization,content-type"}});
        EXPECT_EQ(reply.status, preflight.status);
        if (preflight.allowed) {
            EXPECT_EQ(header(reply, "Access-Control-Allow-Origin"), preflight.origin);
            EXPECT_NE(header(reply, "Access-Control-Allow-Methods").find("PUT"), std::string::npos);
            EXPECT_EQ(header(reply, "Access-Control-Allow-Headers"), "Authorization, Content-Type");
        } else {
            EXPECT_EQ(header(reply, "Access-Control-Allow-Origin"), "");
        }
    }
}

TEST(Cors, RepliesLetOnlyAllowedOriginsReadThemFailuresIncluded) {
    // Lowers the limit to 1024 bytes so that the 4096-byte body below exceeds it.
    RunningService service([](auto& options) { options.http.max_body_bytes = 1024; });
    Api api(service);
    const std::string token = api.new_account("kim");
    const std::string big(4096, 'x');

    for (const std::string origin : {"halvorin://app", "https://evil.example"}) {
        SCOPED_TRACE(origin);
        const std::string expected = origin == "halvorin://app" ? origin : "";
        const Reply pulled = api.send("GET", "/api/connections",
                                      {{"Origin", origin}, {"Authorization", "Bearer " + token}});
        // A foreign origin still gets 200: CORS doesn't refuse the request here, it tells the
        // browser whether the page may read the reply.
        EXPECT_EQ(pulled.status, 200);
        EXPECT_EQ(header(pulled, "Access-Control-Allow-Origin"), expected);
        // Expected for both origins, since the reply differs by Origin and a shared cache must not
        // give one origin's reply to another.
        EXPECT_EQ(header(pulled, "Vary"), "Origin");

        // The page must be able to read the error of a refused sign-in and of a too-large body.
        const Reply refused =
            api.send("POST", "/api/auth/login", {{"Origin", origin}},
                     R"({"username":"kim","password":"nope"})", "application/json");
        EXPECT_EQ(refused.status, 401);
        EXPECT_EQ(header(refused, "Access-Control-Allow-Origin"), expected);
        const Reply too_large =
            api.send("POST", "/api/auth/login", {{"Origin", origin}}, big, "application/json");
        EXPECT_EQ(too_large.status, 413);
        EXPECT_EQ(header(too_large, "Access-Control-Allow-Origin"), expected);
    }
}

} // namespace
