#include "http/cors_policy.h"

#include "core/texts.h"
#include "http/reply_encoding.h"

#include <httplib.h>

namespace halvorin::account {

void CorsPolicy::decorate(const httplib::Request& request, httplib::Response& response) const {
    response.set_header("Vary", "Origin");
    const std::string origin = request.get_header_value("Origin");
    if (!origin.empty() && allows(origin)) {
        response.set_header("Access-Control-Allow-Origin", origin);
    }
}

void CorsPolicy::answer_preflight(const httplib::Request& request,
                                  httplib::Response& response) const {
    const std::string origin = request.get_header_value("Origin");
    if (origin.empty() || !allows(origin)) {
        response.status = 403;
        response.set_content(encode_error(texts::origin_not_allowed), "application/json");
        return;
    }
    response.status = 204;
    response.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, OPTIONS");
    response.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
    response.set_header("Access-Control-Max-Age", "600");
}

} // namespace halvorin::account
