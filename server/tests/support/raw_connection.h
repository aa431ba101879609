#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace halvorin::account::testing {

struct RawReply {
    int status = 0;
    std::string head;
    std::string body;
    // Whether the service ended the connection after the reply.
    bool closed = false;
};

// One loopback connection that sends bytes as given, for bodies that an HTTP client library
// would frame by itself: chunks, or no length at all.
class RawConnection {
  public:
    explicit RawConnection(int port);
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    ~RawConnection();

    // False once the service no longer takes what is sent.
    bool send(std::string_view bytes);
    // Sends body_bytes of filler in chunks; returns how many the service took.
    std::size_t send_chunks(std::size_t body_bytes, std::size_t chunk_bytes = 64 * 1024);
    // The reply, its body read by its Content-Length.
    RawReply read_reply(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Whether the service ends the connection within the timeout (0: only what is known now);
    // whatever it sends before, such as a reply, is read and dropped.
    bool wait_for_close(std::chrono::milliseconds timeout);

  private:
    int m_socket = -1;
};

} // namespace halvorin::account::testing
