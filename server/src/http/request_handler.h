#pragma once

#include "http/api_message.h"

#include <chrono>
#include <optional>

namespace halvorin::account {

// What the transport asks of the application, from any of its threads.
class RequestHandler {
  public:
    virtual ~RequestHandler() = default;

    // Looks at a request before its body is read; a reply refuses it then and there.
    virtual std::optional<ApiReply> refuse_head(const ApiRequest& head) = 0;
    // The whole request; may block (hashing, the database), so it runs off the I/O threads.
    virtual ApiReply answer(const ApiRequest& request) = 0;
    // A request that could not be read whole (400, 413 or 431), or an answer that failed (500);
    // head is as much of it as was read, perhaps nothing.
    virtual ApiReply failure(int status, const ApiRequest& head) = 0;
    // After the reply went out, or failed to.
    virtual void finished(const ApiRequest& request, const ApiReply& reply,
                          std::chrono::microseconds took) = 0;
};

} // namespace halvorin::account
