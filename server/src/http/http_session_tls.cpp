/*
 * Starts a TLS session on an accepted socket.
 */
#include "http/stream_session.h"

namespace halvorin::account::stream_session {

// context.tls must not be null. The shared pointer made here is temporary, so start() has to keep
// the session alive.
void start_tls(asio::ip::tcp::socket socket, std::string peer,
               std::unique_ptr<ConnectionCount::Ticket> ticket, SessionContext& context) {
    std::make_shared<StreamSession<TlsStream>>(TlsStream(std::move(socket), *context.tls),
                                               std::move(peer), std::move(ticket), context)
        ->start();
}

} // namespace halvorin::account::stream_session
