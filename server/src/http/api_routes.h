#pragma once

#include "core/result.h"
#include "domain/accounts.h"
#include "domain/connection_lists.h"
#include "domain/tokens.h"
#include "http/access_log.h"
#include "http/cors_policy.h"
#include "http/http_settings.h"
#include "http/reply_cache.h"
#include "http/request_handler.h"
#include "ops/readiness.h"

#include <optional>
#include <span>
#include <string_view>

namespace halvorin::account {

struct ApiParts {
    Accounts& accounts;
    Tokens& tokens;
    ConnectionLists& lists;
    ReplyCache& cache;
    AccessLog& log;
    Readiness& readiness;
};

// The endpoints, CORS and the access log, over requests read whole by the transport.
class ApiRoutes final : public RequestHandler {
  public:
    ApiRoutes(ApiParts parts, const HttpSettings& settings);

    std::optional<ApiReply> refuse_head(const ApiRequest& head) override;
    ApiReply answer(const ApiRequest& request) override;
    ApiReply failure(int status, const ApiRequest& head) override;
    void finished(const ApiRequest& request, const ApiReply& reply,
                  std::chrono::microseconds took) override;

  private:
    ApiReply plain_failure(int status) const;
    ApiReply route(const ApiRequest& request);
    ApiReply sign_in(const ApiRequest& request);
    ApiReply register_account(const ApiRequest& request);
    ApiReply sign_in_second_step(const ApiRequest& request);
    ApiReply sign_out(const ApiRequest& request);
    ApiReply change_password(const ApiRequest& request);
    ApiReply delete_account(const ApiRequest& request);
    ApiReply set_up_second_step(const ApiRequest& request);
    ApiReply enable_second_step(const ApiRequest& request);
    ApiReply disable_second_step(const ApiRequest& request);
    ApiReply pull(const ApiRequest& request);
    ApiReply push(const ApiRequest& request);

    Result<SignIn> authenticate(const ApiRequest& request);
    // The client's address, as the log shows it.
    std::string address_of(const ApiRequest& request) const;
    // The endpoint's name for the metrics: one of a fixed set, whatever path was asked.
    std::string_view route_name(const ApiRequest& request) const;
    // Every endpoint under the base path: its method ("GET" answers HEAD too), its path, its
    // name in the metrics and what answers it.
    struct EndpointEntry {
        std::string_view method;
        std::string_view path;
        std::string_view name;
        ApiReply (ApiRoutes::*answer)(const ApiRequest&);
    };
    static std::span<const EndpointEntry> endpoints();
    // The path below the base path, or none for a path outside it.
    std::optional<std::string_view> endpoint_of(const ApiRequest& request) const;
    // The client as the throttles count it.
    std::string client_of(const ApiRequest& request) const;

    ApiParts m_parts;
    std::string m_base_path;
    HttpSettings m_settings;
    CorsPolicy m_cors;
};

} // namespace halvorin::account
