#include "http/api_server.h"

#include "core/texts.h"
#include "http/body_limit.h"
#include "http/client_address.h"
#include "http/replies.h"
#include "http/reply_encoding.h"
#include "system/socket_options.h"

#include <chrono>
#include <httplib.h>
#include <thread>

namespace halvorin::account {

namespace {

// Each request is handled start to end on one pool thread, so a thread-local start time is
// the start of the request being logged.
thread_local std::chrono::steady_clock::time_point request_started;

std::string_view default_text(int status) {
    switch (status) {
    case 404:
        return texts::not_found;
    case 413:
        return texts::body_too_large;
    default:
        return status >= 500 ? texts::internal_error : texts::bad_request;
    }
}

// The methods whose bodies the routes read under the limit. The library would read the body of
// any other one with no limit (PATCH, DELETE, PRI) or take it for the next request (GET).
bool body_is_read(const std::string& method) {
    return method == "POST" || method == "PUT";
}

bool serves_method(const std::string& method) {
    return body_is_read(method) || method == "GET" || method == "HEAD" || method == "OPTIONS";
}

std::unique_ptr<httplib::Server> make_server(const HttpSettings& settings) {
    if (!settings.tls) {
        return std::make_unique<httplib::Server>();
    }
    return std::make_unique<httplib::SSLServer>(settings.tls->certificate.c_str(),
                                                settings.tls->key.c_str());
}

} // namespace

Result<std::unique_ptr<ApiServer>> ApiServer::create(ApiParts parts, HttpSettings settings) {
    auto server = make_server(settings);
    if (!server->is_valid()) {
        return problem(ProblemKind::Internal, "the TLS certificate or key cannot be loaded");
    }
    return std::unique_ptr<ApiServer>(new ApiServer(parts, std::move(settings), std::move(server)));
}

ApiServer::ApiServer(ApiParts parts, HttpSettings settings, std::unique_ptr<httplib::Server> server)
    : m_parts(parts), m_settings(std::move(settings)), m_cors(m_settings.allowed_origins),
      m_server(std::move(server)) {
    install_plumbing();
    install_routes();
}

ApiServer::~ApiServer() {
    stop();
}

void ApiServer::install_plumbing() {
    httplib::Server& server = *m_server;
    const std::size_t threads = std::max<std::size_t>(m_settings.threads, 1);
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_socket_options(set_listen_socket_options);
    server.set_payload_max_length(m_settings.max_body_bytes);
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(10);
    server.set_write_timeout(10);

    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            request_started = std::chrono::steady_clock::now();
            // Refused before the library reads a byte of the body, which is left unread.
            if (!serves_method(request.method)) {
                reply_and_close(response, 404, encode_error(texts::not_found));
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!body_is_read(request.method) && announces_body(request)) {
                reply_and_close(response, 400, encode_error(texts::bad_request));
                return httplib::Server::HandlerResponse::Handled;
            }
            if (request.is_multipart_form_data()) {
                reply_and_close(response, 415, encode_error(texts::json_content_type_required));
                return httplib::Server::HandlerResponse::Handled;
            }
            if (request.method == "OPTIONS") {
                m_cors.answer_preflight(request, response);
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
    server.set_post_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            m_cors.decorate(request, response);
            // Replies carry tokens and passwords: no cache along the way may keep them.
            response.set_header("Cache-Control", "no-store");
        });
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& response) {
            if (has_reply_body(response)) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            reply_json(response, response.status, encode_error(default_text(response.status)));
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler(
        [this](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            reply_problem(response, problem(ProblemKind::Internal, "unexpected exception"),
                          m_parts.log);
        });
    server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - request_started);
        const std::size_t bytes = response.body.empty()
                                      ? response.get_header_value<std::size_t>("Content-Length")
                                      : response.body.size();
        m_parts.log.record(client_address(request, m_settings.proxy_header), request.method,
                           request.path, response.status, bytes, took);
    });
}

Result<int> ApiServer::bind(const std::string& address, int port) {
    const int bound = port == 0 ? m_server->bind_to_any_port(address)
                                : (m_server->bind_to_port(address, port) ? port : -1);
    if (bound <= 0) {
        return problem(ProblemKind::Internal,
                       "cannot listen on " + address + " port " + std::to_string(port));
    }
    return bound;
}

Result<void> ApiServer::serve() {
    m_serving = Serving::Starting;
    if (m_stop_requested) {
        m_serving = Serving::Ended;
        return Done{};
    }
    const bool served = m_server->listen_after_bind();
    m_serving = Serving::Ended;
    if (!served && !m_stop_requested) {
        return problem(ProblemKind::Internal, "the listening socket failed");
    }
    return Done{};
}

void ApiServer::stop() {
    m_stop_requested = true;
    // serve() may be between its look at the flag and listening; wait until it listens.
    while (m_serving == Serving::Starting && !m_server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_server->stop();
}

} // namespace halvorin::account
