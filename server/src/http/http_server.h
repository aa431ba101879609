#pragma once

#include "core/result.h"
#include "http/http_settings.h"
#include "http/request_handler.h"

#include <memory>
#include <string>

namespace halvorin::account {

// HTTP/1.1 on event-driven sockets: a few I/O threads read and write every connection, and a
// request reaches the handler's worker threads only once it has arrived whole, so a slow or
// silent client holds a buffer and a timer, never a thread.
class HttpServer {
  public:
    static Result<std::unique_ptr<HttpServer>> create(RequestHandler& handler,
                                                      const HttpSettings& settings);
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;
    ~HttpServer();

    // Port 0 takes any free port; returns the port bound.
    Result<int> bind(const std::string& address, int port);
    // Answers requests until stop(); requests under way are answered first.
    Result<void> serve();
    // Safe from any thread, also before serve() has begun.
    void stop();
    // Loads the certificate and key again for the connections that come next; those open keep
    // theirs. Without TLS, nothing to do.
    Result<void> reload_tls();

  private:
    struct Parts;
    explicit HttpServer(std::unique_ptr<Parts> parts);

    std::unique_ptr<Parts> m_parts;
};

} // namespace halvorin::account
