/*
 * Answers the two health paths and returns nothing otherwise, leaving the caller to try its own
 * routes. /healthz does not consult readiness, so it stays 200 while /readyz gives 503.
 */
#include "ops/health.h"

#include "http/replies.h"

namespace halvorin::account {

std::optional<ApiReply> answer_health(const ApiRequest& request, Readiness& readiness) {
    if (request.method != "GET" && request.method != "HEAD") {
        return std::nullopt;
    }
    if (request.path == "/healthz") {
        return reply_json(200, R"({"status":"ok"})");
    }
    if (request.path == "/readyz") {
        if (readiness.ready(readiness_deadline)) {
            return reply_json(200, R"({"status":"ready"})");
        }
        return reply_json(503, R"({"error":"the database does not answer"})");
    }
    return std::nullopt;
}

} // namespace halvorin::account
