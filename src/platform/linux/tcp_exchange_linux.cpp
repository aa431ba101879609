#include "platform/tcp_exchange.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halvorin {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct AddressesFree {
    void operator()(addrinfo* addresses) const { ::freeaddrinfo(addresses); }
};

class Socket {
  public:
    explicit Socket(int fd) : m_fd(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int fd() const { return m_fd; }

  private:
    int m_fd;
};

// Waits for the event until the deadline; false once it has passed.
bool wait_for(int fd, short event, SteadyClock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd watched{fd, event, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

Result<void> connect_within(int fd, const addrinfo& address, SteadyClock::time_point deadline) {
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        return {};
    }
    if (errno != EINPROGRESS) {
        return fail(std::strerror(errno));
    }
    if (!wait_for(fd, POLLOUT, deadline)) {
        return fail("no connection within the time allowed");
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        return fail(std::strerror(error != 0 ? error : errno));
    }
    return {};
}

} // namespace

Result<std::string> tcp_exchange(const std::string& host, std::uint16_t port,
                                 std::string_view request, std::chrono::milliseconds timeout,
                                 const AnswerComplete& complete, std::size_t most_bytes) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        error != 0) {
        return fail(std::string("cannot resolve ") + host + ": " + ::gai_strerror(error));
    }
    const std::unique_ptr<addrinfo, AddressesFree> addresses(found);
    const Socket socket(::socket(addresses->ai_family,
                                 addresses->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                 addresses->ai_protocol));
    if (socket.fd() < 0) {
        return fail(std::strerror(errno));
    }
    if (auto connected = connect_within(socket.fd(), *addresses, SteadyClock::now() + timeout);
        !connected) {
        return fail(connected.error());
    }
    const auto deadline = SteadyClock::now() + timeout;
    for (std::string_view unsent = request; !unsent.empty();) {
        if (!wait_for(socket.fd(), POLLOUT, deadline)) {
            return fail("the request could not be sent in time");
        }
        const ssize_t sent = ::send(socket.fd(), unsent.data(), unsent.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EINTR) {
            return fail(std::strerror(errno));
        }
        unsent.remove_prefix(sent > 0 ? static_cast<std::size_t>(sent) : 0);
    }
    std::string received;
    char chunk[4096];
    while (received.size() < most_bytes && !complete(received)) {
        if (!wait_for(socket.fd(), POLLIN, deadline)) {
            break;
        }
        const ssize_t got = ::recv(socket.fd(), chunk, sizeof chunk, 0);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            break;
        }
        received.append(chunk, static_cast<std::size_t>(got));
    }
    return received;
}

} // namespace halvorin
