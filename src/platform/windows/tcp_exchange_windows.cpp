#include "platform/files.h"
#include "platform/tcp_exchange.h"

#include <memory>
#include <mutex>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace halvorin {

namespace {

using SteadyClock = std::chrono::steady_clock;

struct AddressesFree {
    void operator()(addrinfo* addresses) const { ::freeaddrinfo(addresses); }
};

class Socket {
  public:
    explicit Socket(SOCKET socket) : m_socket(socket) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (m_socket != INVALID_SOCKET) {
            ::closesocket(m_socket);
        }
    }
    SOCKET get() const { return m_socket; }

  private:
    SOCKET m_socket;
};

bool winsock_ready() {
    static std::once_flag started;
    static bool ready = false;
    std::call_once(started, [] {
        WSADATA data{};
        ready = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return ready;
}

// Waits until the socket can be written (or read) or the deadline passes.
bool wait_for(SOCKET socket, bool write, SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) {
        return false;
    }
    WSAPOLLFD watched{socket, static_cast<SHORT>(write ? POLLOUT : POLLIN), 0};
    return ::WSAPoll(&watched, 1, static_cast<INT>(left.count())) > 0 &&
           (watched.revents & (write ? POLLOUT : (POLLIN | POLLHUP))) != 0;
}

std::string socket_error(int code) {
    return describe_os_error(code);
}

} // namespace

Result<std::string> tcp_exchange(const std::string& host, std::uint16_t port,
                                 std::string_view request, std::chrono::milliseconds timeout,
                                 const AnswerComplete& complete, std::size_t most_bytes) {
    if (!winsock_ready()) {
        return fail("the system's sockets cannot be used");
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
        return fail("cannot resolve " + host);
    }
    const std::unique_ptr<addrinfo, AddressesFree> addresses(found);
    const Socket socket(
        ::socket(addresses->ai_family, addresses->ai_socktype, addresses->ai_protocol));
    if (socket.get() == INVALID_SOCKET) {
        return fail(socket_error(::WSAGetLastError()));
    }
    u_long non_blocking = 1;
    ::ioctlsocket(socket.get(), FIONBIO, &non_blocking);
    if (::connect(socket.get(), addresses->ai_addr, static_cast<int>(addresses->ai_addrlen)) != 0 &&
        ::WSAGetLastError() != WSAEWOULDBLOCK) {
        return fail(socket_error(::WSAGetLastError()));
    }
    if (!wait_for(socket.get(), true, SteadyClock::now() + timeout)) {
        return fail("no connection within the time allowed");
    }
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                     &length) != 0 ||
        error != 0) {
        return fail(socket_error(error));
    }
    const auto deadline = SteadyClock::now() + timeout;
    for (std::string_view unsent = request; !unsent.empty();) {
        if (!wait_for(socket.get(), true, deadline)) {
            return fail("the request could not be sent in time");
        }
        const int sent = ::send(socket.get(), unsent.data(), static_cast<int>(unsent.size()), 0);
        if (sent == SOCKET_ERROR && ::WSAGetLastError() != WSAEWOULDBLOCK) {
            return fail(socket_error(::WSAGetLastError()));
        }
        unsent.remove_prefix(sent > 0 ? static_cast<std::size_t>(sent) : 0);
    }
    std::string received;
    char chunk[4096];
    while (received.size() < most_bytes && !complete(received)) {
        if (!wait_for(socket.get(), false, deadline)) {
            break;
        }
        const int got = ::recv(socket.get(), chunk, sizeof chunk, 0);
        if (got == 0 || (got == SOCKET_ERROR && ::WSAGetLastError() != WSAEWOULDBLOCK)) {
            break;
        }
        if (got > 0) {
            received.append(chunk, static_cast<std::size_t>(got));
        }
    }
    return received;
}

} // namespace halvorin
