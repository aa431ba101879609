#pragma once

#include "config/options.h"
#include "service.h"
#include "support/manual_clock.h"
#include "support/temporary_folder.h"

#include <functional>
#include <httplib.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace halvorin::account::testing {

inline constexpr const char* test_origin = "http://127.0.0.1:5173";

// Options of a service in a temporary folder on a free loopback port, without an access log;
// its data on the store that the tests run against (see test_database.h).
Options test_options(const std::filesystem::path& folder);

// The whole service in this process, serving on its own thread until the object goes.
class RunningService {
  public:
    explicit RunningService(const std::function<void(Options&)>& adjust = [](Options&) {});
    // A second service over the same folder (database and key file), for restarts.
    RunningService(const std::filesystem::path& folder,
                   const std::function<void(Options&)>& adjust);
    RunningService(const RunningService&) = delete;
    RunningService& operator=(const RunningService&) = delete;
    ~RunningService();

    httplib::Client client() const;
    ManualClock& clock() { return m_clock; }
    const Options& options() const { return m_options; }
    const std::filesystem::path& folder() const { return m_folder; }
    int port() const { return m_port; }
    // 0 unless the options turned the admin port on.
    int admin_port() const { return m_service->admin_port(); }
    Service& service() { return *m_service; }

  private:
    void start(const std::function<void(Options&)>& adjust);

    std::unique_ptr<TemporaryFolder> m_owned_folder;
    std::filesystem::path m_folder;
    ManualClock m_clock;
    Options m_options;
    std::unique_ptr<Service> m_service;
    int m_port = 0;
    std::thread m_serving;
};

struct Reply {
    int status = 0;
    nlohmann::json body;
    httplib::Headers headers;
};

// Small verbs over the API, as the page uses it.
class Api {
  public:
    explicit Api(const RunningService& service) : m_client(service.client()) {}
    explicit Api(httplib::Client client) : m_client(std::move(client)) {}

    Reply sign_in(const std::string& username, const std::string& password,
                  const httplib::Headers& extra = {});
    // A sign-in that names its machine, as the page sends it.
    Reply sign_in_on(const std::string& machine, const std::string& username,
                     const std::string& password);
    // A JSON body with the bearer token; an empty token sends no Authorization.
    Reply call(const std::string& method, const std::string& path, const std::string& token,
               const nlohmann::json& body = nlohmann::json::object());
    Reply register_account(const std::string& username, const std::string& password);
    Reply pull(const std::string& token);
    Reply push(const std::string& token, const nlohmann::json& connections);
    Reply send(const std::string& method, const std::string& path, const httplib::Headers& headers,
               const std::string& body = "", const std::string& content_type = "");

    // Registers and returns the token, failing the test if that does not work.
    std::string new_account(const std::string& username, const std::string& password = "pass1234");

  private:
    httplib::Client m_client;
};

} // namespace halvorin::account::testing
