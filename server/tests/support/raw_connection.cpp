/*
 * Speaks HTTP over a plain TCP socket, so that a test decides on each byte sent and sees when the
 * peer hangs up. Waiting is done with poll against a fixed deadline, so a slow trickle of bytes
 * cannot stretch a timeout. In read_reply a timeout is an exception while the end of the stream is
 * a return value of 0, and that difference also tells whether the connection stayed open.
 */
#include "support/raw_connection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace halvorin::account::testing {

namespace {

// Reads what arrives before the deadline; 0 at the end of the stream or on a reset.
std::size_t receive(int socket, std::string& into, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wanted{socket, POLLIN, 0};
    // Running out of time throws, so callers can tell it from 0, the end of the stream.
    if (left.count() <= 0 || ::poll(&wanted, 1, static_cast<int>(left.count())) <= 0) {
        throw std::runtime_error("no reply in time");
    }
    char buffer[16 * 1024];
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) {
        return 0;
    }
    into.append(buffer, static_cast<std::size_t>(got));
    return static_cast<std::size_t>(got);
}

} // namespace

RawConnection::RawConnection(int port) {
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_socket < 0 ||
        ::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    }
}

RawConnection::~RawConnection() {
    ::close(m_socket);
}

bool RawConnection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would
        // end the whole test program. The kernel may take only part of the bytes, hence the loop.
        const ssize_t sent = ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::size_t RawConnection::send_chunks(std::size_t body_bytes, std::size_t chunk_bytes) {
    char size_line[32];
    std::size_t taken = 0;
    const std::string filler(chunk_bytes, 'x');
    while (taken < body_bytes) {
        const std::size_t length = std::min(chunk_bytes, body_bytes - taken);
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", length);
        // A chunk counts only when its size line, data and closing line break were all sent.
        if (!send(size_line) || !send(std::string_view(filler).substr(0, length)) ||
            !send("\r\n")) {
            return taken;
        }
        taken += length;
    }
    // A chunk of size zero ends the body. By now all of it has been taken, so a failure here does
    // not change the result.
    send("0\r\n\r\n");
    return taken;
}

RawReply RawConnection::read_reply(std::chrono::milliseconds timeout) {
    // One deadline covers both head and body.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    RawReply reply;
    std::string received;
    std::size_t head_end = std::string::npos;
    while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
        if (receive(m_socket, received, deadline) == 0) {
            throw std::runtime_error("the connection ended before a reply: " + received);
        }
    }
    reply.head = received.substr(0, head_end);
    // One read may bring the start of the body along with the head. Skip the four bytes of the
    // blank line and keep the rest.
    reply.body = received.substr(head_end + 4);
    constexpr std::string_view status_line = "HTTP/1.1 ";
    if (reply.head.rfind(status_line, 0) == 0) {
        // atoi stops at the space after the number, so "HTTP/1.1 413 ..." gives 413. Any other
        // start of the head leaves the status at 0.
        reply.status = std::atoi(reply.head.c_str() + status_line.size());
    }
    std::size_t length = 0;
    // The leading line break ties the match to the start of a header line. The match is
    // case-sensitive, and without the header the length stays 0, so no more of the body is
    // awaited.
    constexpr std::string_view length_header = "\r\nContent-Length: ";
    if (const auto at = reply.head.find(length_header); at != std::string::npos) {
        length = std::strtoul(reply.head.c_str() + at + length_header.size(), nullptr, 10);
    }
    while (reply.body.size() < length) {
        if (receive(m_socket, reply.body, deadline) == 0) {
            throw std::runtime_error("the reply's body ended early");
        }
    }
    // A connection kept open stays quiet; a closed one reads as ended at once.
    std::string after;
    // A timeout arrives as an exception and means still open, so each reply on an open connection
    // costs this extra half second. Further bytes count as open too.
    try {
        reply.closed =
            receive(m_socket, after,
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(500)) == 0;
    } catch (const std::runtime_error&) {
        reply.closed = false;
    }
    return reply;
}

bool RawConnection::wait_for_close(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[16 * 1024];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wanted{m_socket, POLLIN, 0};
        // A negative timeout would make poll wait forever. Clamped to 0, it still checks once,
        // which is what a timeout of 0 relies on.
        if (::poll(&wanted, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) {
            return false;
        }
        // A reset counts as closed, just like an orderly end.
        if (::recv(m_socket, buffer, sizeof buffer, 0) <= 0) {
            return true;
        }
    }
}

} // namespace halvorin::account::testing
