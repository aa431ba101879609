#pragma once

#include "http/connection_count.h"
#include "http/http_settings.h"
#include "http/request_handler.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace halvorin::account {

// One connection; the kinds of stream (plain or TLS) differ only below this.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
  public:
    virtual ~HttpSession() = default;
    virtual void stop() = 0;
};

// The open connections, so that a stop can reach each of them.
class SessionRegistry {
  public:
    // False once the server stops: the connection is to end at once.
    bool add(const std::shared_ptr<HttpSession>& session);
    void remove(const HttpSession* session);
    // Idle and half-read connections end; those with a request under way end after its reply.
    void stop_all();

  private:
    std::mutex m_mutex;
    bool m_stopped = false;
    std::unordered_map<const HttpSession*, std::weak_ptr<HttpSession>> m_sessions;
};

// What every connection of one server shares.
struct SessionContext {
    RequestHandler& handler;
    const HttpSettings& settings;
    boost::asio::thread_pool& workers;
    SessionRegistry& registry;
    // Null without TLS; a reload puts a new one here for the connections that come next.
    std::atomic<boost::asio::ssl::context*> tls;
};

// Serves one accepted connection until it ends; the ticket is given back then.
void start_session(boost::asio::ip::tcp::socket socket, std::string peer,
                   std::unique_ptr<ConnectionCount::Ticket> ticket, SessionContext& context);

namespace stream_session {
// start_session for each kind of stream, each defined beside its instantiation.
void start_plain(boost::asio::ip::tcp::socket socket, std::string peer,
                 std::unique_ptr<ConnectionCount::Ticket> ticket, SessionContext& context);
void start_tls(boost::asio::ip::tcp::socket socket, std::string peer,
               std::unique_ptr<ConnectionCount::Ticket> ticket, SessionContext& context);

} // namespace stream_session

} // namespace halvorin::account
