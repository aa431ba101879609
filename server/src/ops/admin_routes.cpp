/*
 * Answers the operator's port: refuse_head turns away whatever is not a GET or HEAD without a
 * body, then answer tries the health paths before /metrics. Both use failure for their JSON
 * errors.
 */
#include "ops/admin_routes.h"

#include "http/replies.h"
#include "http/reply_encoding.h"
#include "ops/health.h"
#include "ops/metrics.h"

namespace halvorin::account {

std::optional<ApiReply> AdminRoutes::refuse_head(const ApiRequest& head) {
    const bool reads = head.method == "GET" || head.method == "HEAD";
    // The presence of the header decides, not its value: even Content-Length: 0 is refused.
    if (!reads || head.has_header("Content-Length") || head.has_header("Transfer-Encoding")) {
        ApiReply reply = failure(reads ? 400 : 404, head);
        // An announced body stays unread, and on a kept connection its bytes would be taken for
        // the next request.
        reply.close = true;
        return reply;
    }
    return std::nullopt;
}

ApiReply AdminRoutes::answer(const ApiRequest& request) {
    if (auto health = answer_health(request, m_readiness)) {
        return *health;
    }
    if (request.path == "/metrics") {
        ApiReply reply;
        reply.status = 200;
        reply.set_header("Content-Type", "text/plain; version=0.0.4; charset=utf-8");
        reply.body = std::make_shared<const std::string>(process_metrics().render());
        return reply;
    }
    return failure(404, request);
}

ApiReply AdminRoutes::failure(int status, const ApiRequest&) {
    return reply_json(status, encode_error(status == 404 ? "not found" : "bad request"));
}

} // namespace halvorin::account
