#pragma once

// The session of one connection over either kind of stream. Each kind is instantiated in a file
// of its own (http_session_plain.cpp, http_session_tls.cpp): the two instantiations are the
// heaviest code of the service to compile, and apart they build side by side.

#include "http/http_session.h"
#include "http/shared_text_body.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <optional>

namespace halvorin::account::stream_session {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Bearer tokens and an origin fit many times over; a head past this is not a client of ours.
constexpr std::uint32_t head_limit = 16 * 1024;
// Each read takes at most what the buffer has room for: room for a large body while one
// arrives, and no more than a head's worth kept by an idle connection.
constexpr std::size_t body_read_bytes = 64 * 1024;
constexpr std::size_t idle_buffer_bytes = 4096;

// The client went away or let its time run out: nothing to answer.
inline bool ended_quietly(const beast::error_code& error) {
    return error == beast::error::timeout || error == http::error::end_of_stream ||
           error == http::error::partial_message ||
           error.category() != beast::error_code(http::error::end_of_stream).category();
}

// The status for a head or body that cannot be read, or 0 where there is no one to answer.
inline int status_for(const beast::error_code& error) {
    if (error == http::error::body_limit || error == http::error::buffer_overflow) {
        return 413;
    }
    if (error == http::error::header_limit) {
        return 431;
    }
    return ended_quietly(error) ? 0 : 400;
}

inline std::string path_of(std::string_view target) {
    return std::string(target.substr(0, target.find('?')));
}

template <class Stream>
class StreamSession final : public HttpSession {
  public:
    StreamSession(Stream stream, std::string peer, std::unique_ptr<ConnectionCount::Ticket> ticket,
                  SessionContext& context)
        : m_stream(std::move(stream)), m_peer(std::move(peer)), m_ticket(std::move(ticket)),
          m_context(context) {}

    ~StreamSession() override { m_context.registry.remove(this); }

    void start() {
        if (!m_context.registry.add(shared_from_this())) {
            return close();
        }
        asio::dispatch(m_stream.get_executor(), [self = shared()] { self->begin(); });
    }

    void stop() override {
        asio::post(m_stream.get_executor(), [self = shared()] {
            self->m_stopping = true;
            // A request being answered is written first; anything else ends now.
            if (self->m_phase == Phase::Reading) {
                self->abort();
            }
        });
    }

  private:
    enum class Phase { Reading, Answering, Writing, Closed };

    std::shared_ptr<StreamSession> shared() {
        return std::static_pointer_cast<StreamSession>(shared_from_this());
    }

    beast::tcp_stream& socket() { return beast::get_lowest_layer(m_stream); }
    const HttpSettings& settings() const { return m_context.settings; }

    void begin() {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            socket().expires_after(settings().request_deadline);
            m_stream.async_handshake(asio::ssl::stream_base::server,
                                     [self = shared()](beast::error_code error) {
                                         if (error) {
                                             return self->close();
                                         }
                                         self->await_request();
                                     });
        } else {
            await_request();
        }
    }

    // An open connection waits for the first byte of its next request for a short while only;
    // from that byte on the whole request has its own deadline.
    void await_request() {
        m_phase = Phase::Reading;
        if (m_stopping) {
            return close();
        }
        if (m_buffer.size() > 0) {
            return read_head();
        }
        if (m_buffer.capacity() > idle_buffer_bytes) {
            m_buffer.shrink_to_fit();
        }
        socket().expires_after(settings().keep_alive_idle);
        m_stream.async_read_some(m_buffer.prepare(idle_buffer_bytes),
                                 [self = shared()](beast::error_code error, std::size_t bytes) {
                                     if (error) {
                                         return self->close();
                                     }
                                     self->m_buffer.commit(bytes);
                                     self->read_head();
                                 });
    }

    void read_head() {
        m_started = Clock::now();
        m_request = ApiRequest{};
        m_parser.emplace();
        m_parser->header_limit(head_limit);
        m_parser->body_limit(settings().max_body_bytes);
        socket().expires_after(settings().request_deadline);
        http::async_read_header(
            m_stream, m_buffer, *m_parser,
            [self = shared()](beast::error_code error, std::size_t) { self->on_head(error); });
    }

    void on_head(beast::error_code error) {
        if (error) {
            return refuse(error);
        }
        take_head();
        const auto& head = m_parser->get();
        if (auto refused = m_context.handler.refuse_head(m_request)) {
            return write(std::move(*refused));
        }
        if (m_parser->is_done()) {
            return answer();
        }
        if (head[http::field::expect] == "100-continue") {
            auto go_on = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                            head.version());
            return http::async_write(
                m_stream, *go_on, [self = shared(), go_on](beast::error_code error, std::size_t) {
                    if (error) {
                        return self->close();
                    }
                    self->read_body();
                });
        }
        read_body();
    }

    // What the parser has of the head: all of it, or up to where it failed.
    void take_head() {
        const auto& head = m_parser->get();
        m_request.method = std::string(head.method_string());
        m_request.path = path_of(std::string_view(head.target().data(), head.target().size()));
        m_request.peer = m_peer;
        m_request.headers.clear();
        for (const auto& field : head) {
            m_request.headers.emplace_back(std::string(field.name_string()),
                                           std::string(field.value()));
        }
    }

    // Under the deadline that the head started.
    void read_body() {
        const auto length = m_parser->content_length();
        const std::size_t room =
            length ? std::min<std::size_t>(*length, body_read_bytes) : body_read_bytes;
        if (m_buffer.capacity() - m_buffer.size() < room) {
            m_buffer.reserve(m_buffer.size() + room);
        }
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = shared()](beast::error_code error, std::size_t) {
                             if (error) {
                                 return self->refuse(error);
                             }
                             self->answer();
                         });
    }

    void refuse(const beast::error_code& error) {
        const int status = status_for(error);
        if (status == 0) {
            return close();
        }
        if (m_request.method.empty()) {
            take_head();
        }
        ApiReply reply = m_context.handler.failure(status, m_request);
        reply.close = true;
        write(std::move(reply));
    }

    // Whole requests only reach the worker threads, so a slow client never holds one.
    void answer() {
        m_phase = Phase::Answering;
        m_request.body = std::move(m_parser->get().body());
        socket().expires_never();
        asio::post(m_context.workers, [self = shared(),
                                       busy = asio::make_work_guard(m_stream.get_executor())] {
            ApiReply reply;
            try {
                reply = self->m_context.handler.answer(self->m_request);
            } catch (...) {
                reply = self->m_context.handler.failure(500, self->m_request);
            }
            asio::post(self->m_stream.get_executor(), [self, reply = std::move(reply)]() mutable {
                self->write(std::move(reply));
            });
        });
    }

    void write(ApiReply reply) {
        m_phase = Phase::Writing;
        m_reply = std::move(reply);
        const unsigned version =
            m_parser && m_parser->is_header_done() ? m_parser->get().version() : 11;
        const bool keep_alive = !m_reply.close && !m_stopping && m_parser &&
                                m_parser->is_header_done() && m_parser->get().keep_alive();
        socket().expires_after(settings().write_deadline);
        if (m_request.method == "HEAD") {
            send(make_response<http::empty_body>(version, keep_alive), keep_alive);
        } else {
            auto response = make_response<SharedTextBody>(version, keep_alive);
            response->body() = m_reply.body;
            send(std::move(response), keep_alive);
        }
    }

    template <class Body>
    std::shared_ptr<http::response<Body>> make_response(unsigned version, bool keep_alive) {
        auto response = std::make_shared<http::response<Body>>(
            static_cast<http::status>(m_reply.status), version);
        for (const auto& [name, value] : m_reply.headers) {
            response->insert(name, value);
        }
        if (m_reply.status != 204 && m_reply.status >= 200) {
            response->content_length(m_reply.body_size());
        }
        response->keep_alive(keep_alive);
        return response;
    }

    template <class Response>
    void send(std::shared_ptr<Response> response, bool keep_alive) {
        http::async_write(
            m_stream, *response,
            [self = shared(), response, keep_alive](beast::error_code error, std::size_t) {
                self->written(error, keep_alive);
            });
    }

    void written(beast::error_code error, bool keep_alive) {
        if (!m_request.method.empty()) {
            m_context.handler.finished(
                m_request, m_reply,
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_started));
        }
        m_reply = ApiReply{};
        if (error || !keep_alive) {
            return close();
        }
        await_request();
    }

    // With a read under way, which the close cancels.
    void abort() {
        m_phase = Phase::Closed;
        socket().close();
    }

    void close() {
        if (m_phase == Phase::Closed) {
            return;
        }
        m_phase = Phase::Closed;
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            // A TLS close is one more exchange; a peer that does not answer it is not waited for.
            socket().expires_after(std::chrono::seconds(1));
            m_stream.async_shutdown([self = shared()](beast::error_code) {
                beast::error_code ignored;
                self->socket().socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
                self->socket().close();
            });
        } else {
            beast::error_code ignored;
            socket().socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            socket().close();
        }
    }

    Stream m_stream;
    std::string m_peer;
    std::unique_ptr<ConnectionCount::Ticket> m_ticket;
    SessionContext& m_context;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    ApiRequest m_request;
    ApiReply m_reply;
    Clock::time_point m_started;
    Phase m_phase = Phase::Reading;
    bool m_stopping = false;
};

} // namespace halvorin::account::stream_session
