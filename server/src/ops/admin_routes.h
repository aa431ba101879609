#pragma once

#include "http/request_handler.h"
#include "ops/readiness.h"

namespace halvorin::account {

// The operator's port: /healthz, /readyz and /metrics, nothing else, and no access log.
class AdminRoutes final : public RequestHandler {
  public:
    explicit AdminRoutes(Readiness& readiness) : m_readiness(readiness) {}

    std::optional<ApiReply> refuse_head(const ApiRequest& head) override;
    ApiReply answer(const ApiRequest& request) override;
    ApiReply failure(int status, const ApiRequest& head) override;
    void finished(const ApiRequest&, const ApiReply&, std::chrono::microseconds) override {}

  private:
    Readiness& m_readiness;
};

} // namespace halvorin::account
