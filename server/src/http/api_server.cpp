/*
 * Builds the routes first and then the transport over them, returning the transport's problem
 * instead of a server when that fails.
 */
#include "http/api_server.h"

namespace halvorin::account {

Result<std::unique_ptr<ApiServer>> ApiServer::create(ApiParts parts, HttpSettings settings) {
    // Plain new, since make_unique cannot reach the private constructor.
    auto server =
        std::unique_ptr<ApiServer>(new ApiServer(std::make_unique<ApiRoutes>(parts, settings)));
    auto transport = HttpServer::create(*server->m_routes, settings);
    if (!transport) {
        return std::move(transport).problem();
    }
    server->m_transport = std::move(transport).value();
    return server;
}

} // namespace halvorin::account
