/*
 * Runs the account service inside the test process and talks to it over HTTP. Both RunningService
 * constructors go through start, which creates the service from its options, binds it and only
 * then starts the serving thread. client connects to the bound port, and Api wraps such a client.
 * Its verbs differ in path, headers and body and all end in send, which turns the HTTP result into
 * a Reply.
 */
#include "support/running_service.h"

#include "support/test_database.h"

#include <gtest/gtest.h>
#include <stdexcept>

namespace halvorin::account::testing {

Options test_options(const std::filesystem::path& folder) {
    Options options;
    // Port 0 lets the system pick a free one, so services can run side by side; start reads the
    // real number from bind.
    options.port = 0;
    options.database = folder / "data" / "accounts.sqlite3";
    if (testing_postgresql()) {
        options.database_url = database_url_for(folder);
    }
    options.key_file = folder / "data" / "secret.key";
    options.access_log = "off";
    options.admin_listen.reset();
    options.http.threads = 4;
    // The tests register accounts of their own, all from loopback.
    options.registrations_per_hour = 100000;
    options.http.allowed_origins.push_back(test_origin);
    return options;
}

RunningService::RunningService(const std::function<void(Options&)>& adjust)
    : m_owned_folder(std::make_unique<TemporaryFolder>()), m_folder(m_owned_folder->path()) {
    start(adjust);
}

RunningService::RunningService(const std::filesystem::path& folder,
                               const std::function<void(Options&)>& adjust)
    : m_folder(folder) {
    start(adjust);
}

// adjust runs after the defaults and before create, so a test can override them or set more, such
// as max_connections = 3. Both throws come before m_serving has a thread: a constructor that
// throws runs no destructor to join it, and destroying a joinable thread would end the process.
void RunningService::start(const std::function<void(Options&)>& adjust) {
    m_options = test_options(m_folder);
    adjust(m_options);
    auto service = Service::create(m_options, m_clock);
    if (!service) {
        throw std::runtime_error("service: " + service.problem().text);
    }
    m_service = std::move(service).value();
    auto port = m_service->bind();
    if (!port) {
        throw std::runtime_error("bind: " + port.problem().text);
    }
    m_port = port.value();
    m_serving = std::thread([this] { (void)m_service->serve(); });
}

RunningService::~RunningService() {
    // stop comes first, as join waits for serve to return. The members then go in reverse order of
    // declaration, so the service is gone before an owned folder is deleted.
    m_service->stop();
    m_serving.join();
}

httplib::Client RunningService::client() const {
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(5);
    client.set_read_timeout(20);
    return client;
}

Reply Api::send(const std::string& method, const std::string& path, const httplib::Headers& headers,
                const std::string& body, const std::string& content_type) {
    // Starts as a failure without a response, so a method that no branch below handles, such as
    // PATCH, fails the test too.
    httplib::Result result(nullptr, httplib::Error::Unknown);
    if (method == "GET") {
        result = m_client.Get(path, headers);
    } else if (method == "HEAD") {
        result = m_client.Head(path, headers);
    } else if (method == "POST") {
        result = m_client.Post(path, headers, body, content_type);
    } else if (method == "PUT") {
        result = m_client.Put(path, headers, body, content_type);
    } else if (method == "DELETE") {
        result = m_client.Delete(path, headers, body, content_type);
    } else if (method == "OPTIONS") {
        result = m_client.Options(path, headers);
    }
    if (!result) {
        ADD_FAILURE() << method << " " << path << ": " << httplib::to_string(result.error());
        return {};
    }
    // With exceptions off, a body that is not JSON, such as an empty one, becomes a discarded
    // value instead of a throw.
    Reply reply{result->status, nlohmann::json::parse(result->body, nullptr, false),
                result->headers};
    return reply;
}

Reply Api::sign_in(const std::string& username, const std::string& password,
                   const httplib::Headers& extra) {
    const nlohmann::json body{{"username", username}, {"password", password}};
    return send("POST", "/api/auth/login", extra, body.dump(), "application/json");
}

Reply Api::sign_in_on(const std::string& machine, const std::string& username,
                      const std::string& password) {
    const nlohmann::json body{{"username", username}, {"password", password}, {"machine", machine}};
    return send("POST", "/api/auth/login", {}, body.dump(), "application/json");
}

// path goes without its prefix: /auth/logout is sent to /api/auth/logout. send passes the body on
// for POST, PUT and DELETE only.
Reply Api::call(const std::string& method, const std::string& path, const std::string& token,
                const nlohmann::json& body) {
    httplib::Headers headers;
    if (!token.empty()) {
        headers.emplace("Authorization", "Bearer " + token);
    }
    return send(method, "/api" + path, headers, body.dump(), "application/json");
}

Reply Api::register_account(const std::string& username, const std::string& password) {
    const nlohmann::json body{{"username", username}, {"password", password}};
    return send("POST", "/api/auth/register", {}, body.dump(), "application/json");
}

Reply Api::pull(const std::string& token) {
    return send("GET", "/api/connections", {{"Authorization", "Bearer " + token}});
}

Reply Api::push(const std::string& token, const nlohmann::json& connections) {
    const nlohmann::json body{{"connections", connections}};
    return send("PUT", "/api/connections/sync", {{"Authorization", "Bearer " + token}}, body.dump(),
                "application/json");
}

std::string Api::new_account(const std::string& username, const std::string& password) {
    const Reply reply = register_account(username, password);
    EXPECT_EQ(reply.status, 201) << reply.body;
    return reply.body.value("token", "");
}

} // namespace halvorin::account::testing
