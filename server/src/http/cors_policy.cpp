/*
 * Looks the Origin header up in the configured list, to mark replies as readable by that origin
 * and to answer preflights.
 */
#include "http/cors_policy.h"

#include "core/texts.h"
#include "http/replies.h"
#include "http/reply_encoding.h"

namespace halvorin::account {

void CorsPolicy::decorate(const ApiRequest& request, ApiReply& reply) const {
    // Set for refused and absent origins too, or a cache could hand one origin's copy to another.
    reply.set_header("Vary", "Origin");
    const auto origin = request.header("Origin");
    if (origin && !origin->empty() && allows(*origin)) {
        reply.set_header("Access-Control-Allow-Origin", std::string(*origin));
    }
}

ApiReply CorsPolicy::answer_preflight(const ApiRequest& request) const {
    const auto origin = request.header("Origin");
    if (!origin || origin->empty() || !allows(*origin)) {
        return reply_json(403, encode_error(texts::origin_not_allowed));
    }
    // The allowed origin isn't named here: that header comes from decorate().
    ApiReply reply;
    reply.status = 204;
    reply.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    reply.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
    reply.set_header("Access-Control-Max-Age", "600");
    return reply;
}

} // namespace halvorin::account
