#pragma once

#include "core/result.h"
#include "domain/accounts.h"
#include "domain/connection_lists.h"
#include "domain/tokens.h"
#include "http/access_log.h"
#include "http/cors_policy.h"
#include "http/reply_cache.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace halvorin::account {

struct TlsFiles {
    std::filesystem::path certificate;
    std::filesystem::path key;
};

struct HttpSettings {
    // Empty, or a path such as "/api" under which every endpoint lives.
    std::string base_path = "/api";
    std::vector<std::string> allowed_origins;
    std::optional<std::string> proxy_header;
    std::size_t threads = 8;
    std::size_t max_body_bytes = 1024 * 1024;
    std::optional<TlsFiles> tls;
};

struct ApiParts {
    Accounts& accounts;
    Tokens& tokens;
    ConnectionLists& lists;
    ReplyCache& cache;
    AccessLog& log;
};

// The HTTP face of the service: the four endpoints, CORS, limits and the access log.
class ApiServer {
  public:
    static Result<std::unique_ptr<ApiServer>> create(ApiParts parts, HttpSettings settings);
    ApiServer(const ApiServer&) = delete;
    ApiServer& operator=(const ApiServer&) = delete;
    ~ApiServer();

    // Port 0 takes any free port; returns the port bound.
    Result<int> bind(const std::string& address, int port);
    // Answers requests until stop(); requests under way are finished first.
    Result<void> serve();
    // Safe from any thread, also before serve() has begun.
    void stop();

  private:
    ApiServer(ApiParts parts, HttpSettings settings, std::unique_ptr<httplib::Server> server);

    void install_plumbing();
    void install_routes();

    // Each request with a body gets it read under the limit (see body_limit.h).
    void sign_in(const httplib::Request& request, const std::string& body,
                 httplib::Response& response);
    void register_account(const httplib::Request& request, const std::string& body,
                          httplib::Response& response);
    void pull(const httplib::Request& request, httplib::Response& response);
    void push(const httplib::Request& request, const std::string& body,
              httplib::Response& response);
    void not_found(const httplib::Request& request, const std::string& body,
                   httplib::Response& response);

    Result<SignIn> authenticate(const httplib::Request& request);

    ApiParts m_parts;
    HttpSettings m_settings;
    CorsPolicy m_cors;
    std::unique_ptr<httplib::Server> m_server;

    enum class Serving { NotYet, Starting, Ended };
    std::atomic<Serving> m_serving = Serving::NotYet;
    std::atomic<bool> m_stop_requested = false;
};

} // namespace halvorin::account
