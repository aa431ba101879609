#include "http/http_session.h"

#include "ops/metrics.h"

#include <vector>

namespace halvorin::account {

bool SessionRegistry::add(const std::shared_ptr<HttpSession>& session) {
    const std::lock_guard lock(m_mutex);
    if (m_stopped) {
        return false;
    }
    if (m_sessions.emplace(session.get(), session).second) {
        process_metrics().connection_opened();
    }
    return true;
}

void SessionRegistry::remove(const HttpSession* session) {
    const std::lock_guard lock(m_mutex);
    if (m_sessions.erase(session) != 0) {
        process_metrics().connection_closed();
    }
}

void SessionRegistry::stop_all() {
    std::vector<std::shared_ptr<HttpSession>> open;
    {
        const std::lock_guard lock(m_mutex);
        // Set under the same lock as the copying: a session is either in the map by now and gets
        // stopped, or its add() returns false.
        m_stopped = true;
        for (const auto& [key, session] : m_sessions) {
            if (auto alive = session.lock()) {
                open.push_back(std::move(alive));
            }
        }
    }
    // Outside the lock, because a session that calls remove() while stopping would otherwise wait
    // for a mutex its own thread holds.
    for (const auto& session : open) {
        session->stop();
    }
}

void start_session(boost::asio::ip::tcp::socket socket, std::string peer,
                   std::unique_ptr<ConnectionCount::Ticket> ticket, SessionContext& context) {
    if (context.tls != nullptr) {
        stream_session::start_tls(std::move(socket), std::move(peer), std::move(ticket), context);
    } else {
        stream_session::start_plain(std::move(socket), std::move(peer), std::move(ticket), context);
    }
}

} // namespace halvorin::account
