#include "support/raw_connection.h"
#include "support/running_service.h"

#include <gtest/gtest.h>

namespace {

using halvorin::account::testing::Api;
using halvorin::account::testing::RawConnection;
using halvorin::account::testing::RawReply;
using halvorin::account::testing::RunningService;
using nlohmann::json;

// Without a length a request has no body, so what follows is read as the next request; a
// declared length past the cap is refused before a byte of the body is waited for.
enum class Framing { Chunked, NoLength, HugeLength };

struct BodyCase {
    const char* what;
    const char* method;
    const char* path;
    bool signed_in;
    Framing framing;
    std::string body;         // sent as is, or else
    std::size_t filler_bytes; // this much filler
    int status;
    const char* error; // nullptr: a success
    bool closed;
};

const std::string credentials = json{{"username", "kim"}, {"password", "pass1234"}}.dump();
constexpr std::size_t over_the_cap = 256 * 1024;

std::vector<BodyCase> body_cases() {
    const char* login = "/api/auth/login";
    const char* too_large = "요청 내용이 너무 큽니다";
    return {
        {"sign-in in chunks", "POST", login, false, Framing::Chunked, credentials, 0, 200, nullptr,
         false},
        {"sign-in in chunks past the cap", "POST", login, false, Framing::Chunked, "", over_the_cap,
         413, too_large, true},
        {"sign-in announcing 10 GB", "POST", login, false, Framing::HugeLength, "", 0, 413,
         too_large, true},
        {"push in chunks past the cap", "PUT", "/api/connections/sync", true, Framing::Chunked, "",
         over_the_cap, 413, too_large, true},
        {"unknown path in chunks past the cap", "POST", "/api/elsewhere", false, Framing::Chunked,
         "", over_the_cap, 413, too_large, true},
        {"unknown path in chunks", "POST", "/api/elsewhere", false, Framing::Chunked, credentials,
         0, 404, "요청한 주소를 찾을 수 없습니다", false},
        {"pull with a body", "GET", "/api/connections", true, Framing::Chunked, "", over_the_cap,
         400, "잘못된 요청입니다", true},
        {"a method the service does not serve", "PATCH", login, false, Framing::NoLength, "",
         over_the_cap, 404, "요청한 주소를 찾을 수 없습니다", true},
    };
}

// Every body is read under --max-body whatever its framing, and refused with 413 at the first
// byte past it; a body left unread ends the connection, so it is never read as a request.
TEST(BodyLimit, EachBodyIsCappedWhateverItsFraming) {
    RunningService service([](auto& options) { options.http.max_body_bytes = 64 * 1024; });
    const std::string token = Api(service).new_account("kim", "pass1234");
    for (const BodyCase& sent : body_cases()) {
        SCOPED_TRACE(sent.what);
        RawConnection connection(service.port());
        std::string head = std::string(sent.method) + " " + sent.path +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
        if (sent.signed_in) {
            head += "Authorization: Bearer " + token + "\r\n";
        }
        if (sent.framing == Framing::Chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        } else if (sent.framing == Framing::HugeLength) {
            head += "Content-Length: 10737418240\r\n";
        }
        ASSERT_TRUE(connection.send(head + "\r\n"));
        if (sent.filler_bytes > 0 && sent.framing == Framing::Chunked) {
            connection.send_chunks(sent.filler_bytes, 4096);
        } else if (sent.filler_bytes > 0) {
            connection.send(std::string(sent.filler_bytes, 'x'));
        } else if (sent.framing == Framing::Chunked) {
            char size_line[32];
            std::snprintf(size_line, sizeof size_line, "%zx\r\n", sent.body.size());
            connection.send(size_line + sent.body + "\r\n0\r\n\r\n");
        } else {
            connection.send(sent.body);
        }
        RawReply reply;
        try {
            reply = connection.read_reply();
        } catch (const std::runtime_error& error) {
            ADD_FAILURE() << error.what();
            continue;
        }
        EXPECT_EQ(reply.status, sent.status) << reply.head;
        const json body = json::parse(reply.body, nullptr, false);
        if (sent.error != nullptr) {
            EXPECT_EQ(body, json({{"error", sent.error}}));
        } else {
            EXPECT_EQ(body.value("username", ""), "kim");
        }
        EXPECT_EQ(reply.closed, sent.closed);
    }
    // The service still answers as before.
    EXPECT_EQ(Api(service).sign_in("kim", "pass1234").status, 200);
}

} // namespace
