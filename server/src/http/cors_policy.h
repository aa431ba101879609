#pragma once

#include "http/api_message.h"

#include <set>
#include <string>
#include <vector>

namespace halvorin::account {

// Lets the pages of the listed origins call the service from a browser or web view. The
// service uses bearer tokens, never cookies, so no credentials are allowed across origins.
class CorsPolicy {
  public:
    explicit CorsPolicy(const std::vector<std::string>& origins)
        : m_origins(origins.begin(), origins.end()) {}

    bool allows(std::string_view origin) const { return m_origins.count(origin) != 0; }

    // Adds the headers that let an allowed origin read the reply.
    void decorate(const ApiRequest& request, ApiReply& reply) const;
    // Answers an OPTIONS request: 204 with the allowed methods and headers, or 403.
    ApiReply answer_preflight(const ApiRequest& request) const;

  private:
    std::set<std::string, std::less<>> m_origins;
};

} // namespace halvorin::account
