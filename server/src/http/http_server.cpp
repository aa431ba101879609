/*
 * Accepts TCP connections, turns each into a session and runs the threads that drive them. I/O
 * threads run the event loop, while a separate worker pool is handed to the sessions through the
 * shared context. Calls go create(), bind(), then serve(), which blocks until stop() has closed
 * the acceptor and the event loop has run out of work. Accepting, retrying and stopping share the
 * acceptor's strand, so their handlers never overlap.
 */
#include "http/http_server.h"

#include "http/connection_count.h"
#include "http/http_session.h"
#include "system/socket_options.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <mutex>
#include <thread>
#include <vector>

namespace halvorin::account {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// A dual-stack socket reports IPv4 peers as v4-mapped IPv6; written as plain IPv4, the same client
// reads alike on either kind of socket.
std::string text_of(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

// Each step runs only if the ones before it succeeded, and any error gives null. TLS 1.2 is the
// oldest version left enabled.
std::unique_ptr<asio::ssl::context> tls_context(const TlsFiles& files) {
    auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    boost::system::error_code error;
    context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                             asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                             asio::ssl::context::no_tlsv1_1,
                         error);
    if (!error) {
        context->use_certificate_chain_file(files.certificate.string(), error);
    }
    if (!error) {
        context->use_private_key_file(files.key.string(), asio::ssl::context::pem, error);
    }
    return error ? nullptr : std::move(context);
}

// Reading, writing and TLS for every connection; the rest of the cores answer requests.
std::size_t io_thread_count() {
    // hardware_concurrency() may be 0 when unknown, which the clamp raises to 1; 6 cores give 3
    // threads, 16 give 4.
    return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
}

} // namespace

struct HttpServer::Parts {
    // The parameter hides the member of the same name, so this->settings picks the copy kept here,
    // not the caller's object. A thread setting of 0 still gives one worker.
    Parts(RequestHandler& handler, const HttpSettings& settings)
        : settings(settings), workers(std::max<std::size_t>(settings.threads, 1)),
          acceptor(asio::make_strand(io)), retry(acceptor.get_executor()),
          count(settings.max_connections_per_address), context{handler, this->settings, workers,
                                                               registry, nullptr} {}

    void accept();
    void admit(tcp::socket socket);

    // Members are initialised in this order: io has to come before the acceptor and its timer, and
    // settings, workers and registry before the context built from them.
    HttpSettings settings;
    asio::io_context io;
    asio::thread_pool workers;
    tcp::acceptor acceptor;
    asio::steady_timer retry;
    ConnectionCount count;
    SessionRegistry registry;
    // Every context loaded stays: connections made under an earlier one still use it.
    std::mutex tls_mutex;
    std::vector<std::unique_ptr<asio::ssl::context>> tls;
    SessionContext context;
    std::atomic<bool> stop_requested = false;
};

// One accept is pending at a time, and its handler starts the next. Each new socket gets its own
// strand, so connections can progress on different I/O threads.
void HttpServer::Parts::accept() {
    acceptor.async_accept(asio::make_strand(io),
                          [this](boost::system::error_code error, tcp::socket socket) {
                              // Closing the acceptor completes the pending accept with an error;
                              // without this check the retry would be armed again and the event
                              // loop would not run dry.
                              if (!acceptor.is_open()) {
                                  return;
                              }
                              if (error) {
                                  // Out of descriptors, most likely: the open connections end in
                                  // time, so try again.
                                  retry.expires_after(std::chrono::milliseconds(50));
                                  // An error here means that stop() cancelled the wait, which ends
                                  // the chain of accepts.
                                  retry.async_wait([this](boost::system::error_code waited) {
                                      if (!waited) {
                                          accept();
                                      }
                                  });
                                  return;
                              }
                              admit(std::move(socket));
                              accept();
                          });
}

void HttpServer::Parts::admit(tcp::socket socket) {
    boost::system::error_code error;
    // Fails if the client has already gone; returning destroys the socket, which closes it.
    const auto peer = socket.remote_endpoint(error);
    if (error) {
        return;
    }
    // The result is not looked at: without the option small writes may be delayed, but the
    // connection still works.
    socket.set_option(tcp::no_delay(true), error);
    const std::string address = text_of(peer.address());
    // Behind a reverse proxy, its clients come from the proxy: the proxy limits them.
    const bool counted =
        !(settings.proxy_header && contains_any(settings.trusted_proxies, peer.address()));
    std::unique_ptr<ConnectionCount::Ticket> ticket;
    if (counted) {
        ticket = count.admit(client_group(address, settings.ipv6_prefix));
        // At the limit the connection is closed without a reply, before any session exists.
        if (!ticket) {
            return;
        }
    }
    // The ticket is null for an uncounted connection. Otherwise its destructor gives the place
    // back, so it has to live as long as the connection.
    start_session(std::move(socket), address, std::move(ticket), context);
}

Result<std::unique_ptr<HttpServer>> HttpServer::create(RequestHandler& handler,
                                                       const HttpSettings& settings) {
    auto parts = std::make_unique<Parts>(handler, settings);
    auto server = std::unique_ptr<HttpServer>(new HttpServer(std::move(parts)));
    // Loads the certificate now, so that a bad file fails the start and not the first handshake.
    // Without TLS settings this succeeds and does nothing.
    if (auto loaded = server->reload_tls(); !loaded) {
        return std::move(loaded).problem();
    }
    return server;
}

Result<void> HttpServer::reload_tls() {
    if (!m_parts->settings.tls) {
        return Done{};
    }
    // The files are read before the lock is taken, and a failure returns with the earlier context
    // still in use.
    auto context = tls_context(*m_parts->settings.tls);
    if (!context) {
        return problem(ProblemKind::Internal, "the TLS certificate or key cannot be loaded");
    }
    std::lock_guard lock(m_parts->tls_mutex);
    // The raw pointer stays valid when the vector grows, because only the owning pointers move,
    // not the contexts.
    m_parts->context.tls = context.get();
    m_parts->tls.push_back(std::move(context));
    return Done{};
}

HttpServer::HttpServer(std::unique_ptr<Parts> parts) : m_parts(std::move(parts)) {}

HttpServer::~HttpServer() {
    stop();
    // Work still in the pool may use the parts, so it has to end before they are destroyed. After
    // serve() this join has nothing left to wait for.
    m_parts->workers.join();
}

Result<int> HttpServer::bind(const std::string& address, int port) {
    const auto failed = [&] {
        return problem(ProblemKind::Internal,
                       "cannot listen on " + address + " port " + std::to_string(port));
    };
    boost::system::error_code error;
    tcp::resolver resolver(m_parts->io);
    const auto found =
        resolver.resolve(address, std::to_string(port),
                         tcp::resolver::passive | tcp::resolver::numeric_service, error);
    if (error || found.empty()) {
        return failed();
    }
    // Only the first address the name resolves to is used.
    const tcp::endpoint endpoint = found.begin()->endpoint();
    tcp::acceptor& acceptor = m_parts->acceptor;
    acceptor.open(endpoint.protocol(), error);
    if (!error) {
        // Done between open and bind, since some socket options count only if set before the
        // address is bound.
        set_listen_socket_options(acceptor.native_handle());
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        // Leaves the acceptor closed, which is how serve() knows that nothing is listening.
        acceptor.close(error);
        return failed();
    }
    // Asked of the socket, because for port 0 the system has chosen the number.
    return static_cast<int>(acceptor.local_endpoint().port());
}

Result<void> HttpServer::serve() {
    if (!m_parts->acceptor.is_open()) {
        return problem(ProblemKind::Internal, "the listening socket failed");
    }
    if (m_parts->stop_requested) {
        return Done{};
    }
    // Must come before run(), which returns at once when it has no work.
    m_parts->accept();
    std::vector<std::thread> others;
    for (std::size_t index = 1; index < io_thread_count(); ++index) {
        others.emplace_back([this] { m_parts->io.run(); });
    }
    // The calling thread is one of the I/O threads, which is why the loop above starts at 1.
    m_parts->io.run();
    for (std::thread& thread : others) {
        thread.join();
    }
    m_parts->workers.join();
    return Done{};
}

void HttpServer::stop() {
    // Only the first call goes on, so the destructor can call stop() again after an explicit one.
    if (m_parts->stop_requested.exchange(true)) {
        return;
    }
    // On the acceptor's strand, so that no accept is under way meanwhile.
    asio::post(m_parts->acceptor.get_executor(), [parts = m_parts.get()] {
        boost::system::error_code ignored;
        parts->acceptor.close(ignored);
        parts->retry.cancel();
        parts->registry.stop_all();
    });
}

} // namespace halvorin::account
