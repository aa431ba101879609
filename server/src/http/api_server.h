#pragma once

#include "core/result.h"
#include "http/api_routes.h"
#include "http/http_server.h"
#include "http/http_settings.h"

#include <memory>
#include <string>

namespace halvorin::account {

// The HTTP face of the service: the endpoints over the event-driven transport.
class ApiServer {
  public:
    static Result<std::unique_ptr<ApiServer>> create(ApiParts parts, HttpSettings settings);
    ApiServer(const ApiServer&) = delete;
    ApiServer& operator=(const ApiServer&) = delete;
    ~ApiServer() = default;

    // Port 0 takes any free port; returns the port bound.
    Result<int> bind(const std::string& address, int port) {
        return m_transport->bind(address, port);
    }
    // Answers requests until stop(); requests under way are finished first.
    Result<void> serve() { return m_transport->serve(); }
    // Safe from any thread, also before serve() has begun.
    void stop() { m_transport->stop(); }
    Result<void> reload_tls() { return m_transport->reload_tls(); }

  private:
    explicit ApiServer(std::unique_ptr<ApiRoutes> routes) : m_routes(std::move(routes)) {}

    std::unique_ptr<ApiRoutes> m_routes;
    // Declared after the routes, so that it ends first.
    std::unique_ptr<HttpServer> m_transport;
};

} // namespace halvorin::account
