/*
 * Checks how HttpServer shuts down with one connection idle and one request in progress. The
 * server runs serve() on a second thread while the test drives it over raw connections.
 * HeldHandler's two promises fix the order: the test waits for entered, calls stop, sees the idle
 * connection close, and then sets released so the reply can go out.
 */
#include "http/http_server.h"
#include "support/raw_connection.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using halvorin::account::ApiReply;
using halvorin::account::ApiRequest;
using halvorin::account::HttpServer;
using halvorin::account::HttpSettings;
using halvorin::account::RequestHandler;
using halvorin::account::testing::RawConnection;
using namespace std::chrono_literals;

// Answers after the test lets it, so that a stop can come while a request is under way.
class HeldHandler final : public RequestHandler {
  public:
    std::optional<ApiReply> refuse_head(const ApiRequest&) override { return std::nullopt; }
    ApiReply answer(const ApiRequest& request) override {
        entered.set_value();
        released.get_future().wait();
        ApiReply reply;
        reply.body = std::make_shared<const std::string>("answered " + request.path);
        return reply;
    }
    ApiReply failure(int status, const ApiRequest&) override {
        ApiReply reply;
        reply.status = status;
        return reply;
    }
    void finished(const ApiRequest&, const ApiReply&, std::chrono::microseconds) override {}

    // Each promise works once: a second set_value or get_future throws std::future_error, so a
    // handler can take one request through answer.
    std::promise<void> entered;
    std::promise<void> released;
};

// A stop ends idle connections at once but lets a request under way have its reply, and then
// serving ends.
TEST(HttpServer, AStopAnswersTheRequestUnderWayAndEndsIdleConnections) {
    HeldHandler handler;
    auto server = HttpServer::create(handler, HttpSettings{});
    ASSERT_TRUE(server);
    // Port 0 lets the system pick a free port, which bind returns for the connections below.
    const auto port = server.value()->bind("127.0.0.1", 0);
    ASSERT_TRUE(port);
    auto serving = std::async(std::launch::async, [&] { return server.value()->serve(); });

    RawConnection idle(port.value());
    RawConnection busy(port.value());
    busy.send("GET /held HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Without this wait the stop could come before the request reached the handler.
    ASSERT_EQ(handler.entered.get_future().wait_for(10s), std::future_status::ready);

    server.value()->stop();
    // The handler is still held here, so this close can't be waiting for the busy request.
    EXPECT_TRUE(idle.wait_for_close(5s));
    handler.released.set_value();
    const auto reply = busy.read_reply(10s);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "answered /held");
    EXPECT_TRUE(reply.closed);
    ASSERT_EQ(serving.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(serving.get());
}

} // namespace
