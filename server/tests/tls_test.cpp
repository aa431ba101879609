/*
 * Runs the account service with a certificate and key from the fixture folder and talks to one
 * port in two ways: through the Api helper over an HTTPS client, then through a raw connection
 * that sends an unencrypted request. A second case gives a certificate path that cannot be loaded
 * and expects the construction of RunningService itself to throw.
 */
#include "support/raw_connection.h"
#include "support/running_service.h"

#include <gtest/gtest.h>

namespace {

using halvorin::account::TlsFiles;
using halvorin::account::testing::Api;
using halvorin::account::testing::RawConnection;
using halvorin::account::testing::RunningService;

const std::filesystem::path fixtures = HALVORIN_ACCOUNT_FIXTURES;

httplib::Client https_client(int port) {
    httplib::Client client("https://127.0.0.1:" + std::to_string(port));
    // With verification off the client accepts whatever certificate the server presents, so these
    // tests show that the transport works and prove nothing about identity.
    client.enable_server_certificate_verification(false);
    client.set_connection_timeout(5);
    client.set_read_timeout(20);
    return client;
}

// The service can hold the certificate itself: a session over HTTPS works end to end, and a
// client that speaks plain HTTP to it is let go instead of being kept waiting.
TEST(Tls, ServesTheApiOverHttpsAndDropsPlainHttp) {
    RunningService service([](auto& options) {
        options.http.tls = TlsFiles{fixtures / "tls-cert.pem", fixtures / "tls-key.pem"};
    });
    Api api(https_client(service.port()));
    const std::string token = api.new_account("kim");
    EXPECT_EQ(api.push(token, {{{"id", "pc-1"},
                                {"name", "Office"},
                                {"rustdesk_id", "123456789"},
                                {"password", "pw"},
                                {"auto_connect", false}}})
                  .status,
              200);
    const auto pulled = api.pull(token);
    ASSERT_EQ(pulled.status, 200);
    EXPECT_EQ(pulled.body.size(), 1U);

    RawConnection plain(service.port());
    plain.send("GET /api/connections HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_THROW(plain.read_reply(std::chrono::seconds(15)), std::runtime_error);
}

TEST(Tls, ACertificateThatCannotBeLoadedStopsTheStart) {
    EXPECT_THROW(
        RunningService([](auto& options) {
            // Only the certificate path differs from the test above; the key is the same file, so
            // the throw comes from the certificate.
            options.http.tls = TlsFiles{fixtures / "missing.pem", fixtures / "tls-key.pem"};
        }),
        std::runtime_error);
}

} // namespace
