/*
 * Tests what an operator relies on: health and readiness answers, the metrics page, and taking up
 * a rotated log or a renewed certificate without a restart. Most tests run the service through
 * RunningService and query it with plain HTTP clients; the log test starts the real program as a
 * child, because it needs signals. The metrics helpers turn the page into JSON samples, and the
 * tests compare the figures before and after their own requests. Counters and log lines appear
 * after the reply is out, so the tests poll for them instead of reading once.
 */
#include "support/child_process.h"
#include "support/running_service.h"
#include "support/temporary_folder.h"
#include "support/test_database.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using halvorin::account::AdminListen;
using halvorin::account::Options;
using halvorin::account::TlsFiles;
using halvorin::account::testing::Api;
using halvorin::account::testing::ChildProcess;
using halvorin::account::testing::RunningService;
using halvorin::account::testing::TemporaryFolder;
using halvorin::account::testing::testing_postgresql;

const std::filesystem::path fixtures = HALVORIN_ACCOUNT_FIXTURES;

// Port 0 lets the system pick a free port, so services can run side by side; admin_port() then
// tells which one it became.
void with_admin_port(Options& options) {
    options.admin_listen = AdminListen{"127.0.0.1", 0};
}

// The read timeout is well above the 3 s that the readiness test allows, so a late answer fails
// that test's own time check and not as a lost connection.
httplib::Client client_of(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(20);
    return client;
}

// -1 means that no HTTP answer came at all, such as after a failed TLS handshake; the certificate
// test tells a refused certificate from an error status by it.
int status_of(httplib::Client& client, const std::string& path) {
    const auto result = client.Get(path);
    return result ? result->status : -1;
}

// A file that does not exist reads as an empty string. logged() counts on that while the log has
// not been created yet.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The page as Prometheus's own parser reads it: fails the test if it does not parse.
nlohmann::json parsed_metrics(int admin_port) {
    auto client = client_of(admin_port);
    const auto page = client.Get("/metrics");
    if (!page || page->status != 200) {
        ADD_FAILURE() << "no metrics page";
        // An empty array lets the caller go on: sample() then finds nothing and answers 0, and the
        // failure is already recorded.
        return nlohmann::json::array();
    }
    // rfind with position 0 is a prefix test, so parameters such as a charset may follow the
    // version.
    EXPECT_EQ(page->get_header_value("Content-Type").rfind("text/plain; version=0.0.4", 0), 0U);
    const TemporaryFolder folder;
    const auto file = folder.path() / "metrics.txt";
    // The temporary stream is closed at the end of this statement, so the whole page is in the
    // file before the parser opens it.
    std::ofstream(file) << page->body;
    const std::string command =
        std::string(HALVORIN_ACCOUNT_TEST_TOOLS) + "/parse-metrics '" + file.string() + "'";
    // The output is read to its end before pclose, as a parser blocked on a full pipe would not
    // exit. A line longer than the buffer comes in pieces, which are joined again.
    std::FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    EXPECT_EQ(status, 0) << page->body;
    // Without exceptions, output that is not JSON becomes a discarded value. That is no array, so
    // the caller gets an empty one.
    auto samples = nlohmann::json::parse(output, nullptr, false);
    return samples.is_array() ? samples : nlohmann::json::array();
}

// Adds up the samples of that name that carry all the given labels; labels not asked for are
// summed over. With 5 sign-ins answered 401 and 2 answered 429, asking for the route alone gives
// 7. No match gives 0, so a counter that has not appeared yet reads as zero.
double sample(const nlohmann::json& samples, const std::string& name,
              const std::map<std::string, std::string>& labels = {}) {
    double total = 0;
    for (const auto& found : samples) {
        if (found["name"] != name) {
            continue;
        }
        bool matches = true;
        for (const auto& [key, value] : labels) {
            matches = matches && found["labels"].value(key, "") == value;
        }
        if (matches) {
            total += found["value"].get<double>();
        }
    }
    return total;
}

// The transport counts a request once its reply is out, so a client may read the reply first:
// scrapes until the figures show what the test waits for, 5 s at most.
template <typename Wanted>
nlohmann::json scraped_once(int admin_port, Wanted wanted) {
    // When the time runs out, the last samples are returned all the same, and the caller's
    // assertions show which figure is missing.
    const auto until = std::chrono::steady_clock::now() + 5s;
    auto samples = parsed_metrics(admin_port);
    while (!wanted(samples) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
        samples = parsed_metrics(admin_port);
    }
    return samples;
}

// Load balancers ask either port whether the process and its database answer; the metrics
// never leave the admin port, which nothing but the operator's own machine reaches by default.
TEST(Health, BothPortsAnswerHealthAndReadinessAndOnlyTheAdminPortHasMetrics) {
    RunningService service(with_admin_port);
    ASSERT_NE(service.admin_port(), 0);
    auto public_port = client_of(service.port());
    auto admin_port = client_of(service.admin_port());
    for (auto* client : {&public_port, &admin_port}) {
        EXPECT_EQ(status_of(*client, "/healthz"), 200);
        EXPECT_EQ(status_of(*client, "/readyz"), 200);
    }
    EXPECT_EQ(status_of(public_port, "/metrics"), 404);
    EXPECT_EQ(status_of(public_port, "/api/metrics"), 404);
    EXPECT_EQ(status_of(admin_port, "/metrics"), 200);
    // The separation goes both ways: the API's path is unknown on the admin port, and /metrics
    // there answers a GET but not a POST.
    EXPECT_EQ(status_of(admin_port, "/api/connections"), 404);
    const auto posted = admin_port.Post("/metrics", "{}", "application/json");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 404);
}

// Without an admin address, admin_port() answers 0. The first service must still be alive when the
// other one starts, since it is what holds the port; the start then throws instead of going on
// without an admin port.
TEST(Health, TheAdminPortIsOffOnRequestAndABusyOneStopsTheStart) {
    RunningService off([](Options& options) { options.admin_listen.reset(); });
    EXPECT_EQ(off.admin_port(), 0);
    RunningService first(with_admin_port);
    const int taken = first.admin_port();
    EXPECT_THROW(RunningService([taken](Options& options) {
                     options.admin_listen = AdminListen{"127.0.0.1", taken};
                 }),
                 std::runtime_error);
}

// The parser is Prometheus's own; the figures are those of what the test did (the counters are
// the process's, so the test compares them with what they were before it).
TEST(Metrics, ThePageParsesAndCountsRequestsFailuresRefusalsAndCacheHits) {
    RunningService service(with_admin_port);
    const auto before = parsed_metrics(service.admin_port());
    Api api(service);
    const std::string token = api.new_account("metrics");
    // The outermost braces make a list holding one PC, the shape that a push takes.
    ASSERT_EQ(api.push(token, {{{"id", "pc-1"},
                                {"name", "Office"},
                                {"rustdesk_id", "123456789"},
                                {"password", "pw"},
                                {"auto_connect", false}}})
                  .status,
              200);
    // The first pull may have to build the reply; the two after it find it kept, hence at least 2
    // cache hits below.
    for (int pull = 0; pull < 3; ++pull) {
        ASSERT_EQ(api.pull(token).status, 200);
    }
    // The test does not fix how many of the seven are refused, it counts them. With 2 refusals,
    // the 401s and the sign-in failures must each grow by 5 and the refusals by 2.
    int refused = 0;
    for (int attempt = 0; attempt < 7; ++attempt) {
        refused += api.sign_in("metrics", "wrong-password").status == 429 ? 1 : 0;
    }
    ASSERT_GE(refused, 1);

    // The sign-ins are the last requests sent, so the wait is for all seven of them. The status is
    // left out of the labels, since it may be 401 or 429.
    const auto samples = scraped_once(service.admin_port(), [&](const nlohmann::json& now) {
        return sample(now, "halvorin_requests_total", {{"route", "auth_login"}}) -
                   sample(before, "halvorin_requests_total", {{"route", "auth_login"}}) ==
               7;
    });
    const auto grown = [&](const std::string& name,
                           const std::map<std::string, std::string>& labels = {}) {
        return sample(samples, name, labels) - sample(before, name, labels);
    };
    EXPECT_EQ(grown("halvorin_requests_total",
                    {{"route", "connections"}, {"method", "GET"}, {"status", "200"}}),
              3);
    EXPECT_EQ(grown("halvorin_requests_total", {{"route", "auth_login"}, {"status", "401"}}),
              7 - refused);
    EXPECT_EQ(grown("halvorin_sign_in_failures_total"), 7 - refused);
    EXPECT_EQ(grown("halvorin_throttle_refusals_total"), refused);
    EXPECT_GE(grown("halvorin_reply_cache_hits_total"), 2);
    EXPECT_EQ(grown("halvorin_request_duration_seconds_count",
                    {{"route", "connections"}, {"method", "GET"}}),
              3);
    // Histogram buckets are cumulative, so the "+Inf" one holds every observation and must equal
    // the count: 3 for the three pulls. The push has another method and stays out.
    EXPECT_EQ(grown("halvorin_request_duration_seconds_bucket",
                    {{"route", "connections"}, {"method", "GET"}, {"le", "+Inf"}}),
              3);
    // The scrape's own connection, at least.
    EXPECT_GE(sample(samples, "halvorin_open_connections"), 1);
    EXPECT_EQ(grown("halvorin_database_errors_total"), 0);

    // A path a client made up is counted under one name, never under itself.
    auto public_port = client_of(service.port());
    EXPECT_EQ(status_of(public_port, "/api/made-up-path"), 404);
    const auto others = [](const nlohmann::json& now) {
        return sample(now, "halvorin_requests_total", {{"route", "other"}, {"status", "404"}});
    };
    const auto after = scraped_once(service.admin_port(), [&](const nlohmann::json& now) {
        return others(now) > others(samples);
    });
    // A sample without a route label reads as "other" here and passes, so the check can run over
    // the whole page.
    for (const auto& found : after) {
        EXPECT_EQ(found["labels"].value("route", "other").find("made-up"), std::string::npos);
    }
    EXPECT_EQ(others(after) - others(samples), 1);
}

// The variable names a state file with the server's URL on its first line and its folder on the
// second; the first is read just to get to the second.
std::filesystem::path cluster_folder() {
    std::ifstream state(std::getenv("HALVORIN_TEST_POSTGRESQL"));
    std::string url;
    std::string folder;
    std::getline(state, url);
    std::getline(state, folder);
    return folder;
}

// PostgreSQL writes the postmaster's process id on the first line of this file. The result is 0 if
// it cannot be read, and a caller must check for that: kill() with 0 signals the caller's whole
// process group.
int postmaster_pid() {
    std::ifstream pid_file(cluster_folder() / "data" / "postmaster.pid");
    int pid = 0;
    pid_file >> pid;
    return pid;
}

// A database that stops answering makes the instance unready within the second, whatever the
// pool's connections are doing, and ready again once it answers.
TEST(Health, ReadinessFailsWithinItsDeadlineWhileTheDatabaseIsPaused) {
    if (!testing_postgresql() || !halvorin::account::testing::cluster_url()) {
        GTEST_SKIP() << "PostgreSQL only: a SQLite file has no server to pause";
    }
    RunningService service(with_admin_port);
    auto admin = client_of(service.admin_port());
    ASSERT_EQ(status_of(admin, "/readyz"), 200);
    const int server = postmaster_pid();
    ASSERT_GT(server, 0);
    // This stops the postmaster alone, not the backends that already serve open connections. A new
    // connection then meets silence, not a refusal, so readiness needs a deadline of its own.
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    const auto asked = std::chrono::steady_clock::now();
    // Between the two signals the results are only stored. An ASSERT that returned from here would
    // leave the server stopped for the tests that follow.
    const int paused = status_of(admin, "/readyz");
    const auto took = std::chrono::steady_clock::now() - asked;
    const int healthy = status_of(admin, "/healthz");
    ::kill(server, SIGCONT);
    EXPECT_EQ(paused, 503);
    EXPECT_LT(took, 3s);
    EXPECT_EQ(healthy, 200);
    EXPECT_EQ(status_of(admin, "/readyz"), 200);
}

// A database handle that is already open still reaches the file after the rename, so readiness has
// to notice that the path is gone. The process itself stays healthy.
TEST(Health, ReadinessFailsWhenTheSqliteFileIsGone) {
    if (testing_postgresql()) {
        GTEST_SKIP() << "SQLite only";
    }
    RunningService service;
    auto client = client_of(service.port());
    ASSERT_EQ(status_of(client, "/readyz"), 200);
    std::filesystem::rename(service.options().database,
                            service.options().database.string() + ".moved");
    EXPECT_EQ(status_of(client, "/readyz"), 503);
    EXPECT_EQ(status_of(client, "/healthz"), 200);
}

// The line of a request is written once its reply is out.
bool logged(const std::filesystem::path& log, const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (read_file(log).find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Lines passed over on the way are consumed and cannot be found by a later call. The 20 s hold for
// each line, not for the whole search; nothing is returned once no further line comes.
std::optional<std::string> line_with(ChildProcess& child, const std::string& text) {
    while (auto line = child.read_error_line(20s)) {
        if (line->find(text) != std::string::npos) {
            return line;
        }
    }
    return std::nullopt;
}

// logrotate moves the file and sends SIGHUP: lines after it go to a new file of that name, and
// none is lost on the way.
TEST(Reload, SighupOpensTheAccessLogAgainAfterARotation) {
    const TemporaryFolder folder;
    const auto log = folder.path() / "access.log";
    ChildProcess child({HALVORIN_ACCOUNT_PROGRAM, "--port", "0", "--admin-listen", "off",
                        "--data-dir", (folder.path() / "data").string(), "--access-log",
                        log.string()});
    const auto line = child.read_error_line(20s);
    ASSERT_TRUE(line);
    std::smatch port;
    ASSERT_TRUE(std::regex_search(*line, port, std::regex("listening on http://[^:]+:(\\d+)")));
    auto client = client_of(std::stoi(port[1]));
    ASSERT_EQ(status_of(client, "/healthz"), 200);
    ASSERT_TRUE(logged(log, "/healthz"));
    // A rename does not affect a file that is open, so the program goes on writing to access.log.1
    // until it is told to open the log again; the /readyz line shows this.
    std::filesystem::rename(log, folder.path() / "access.log.1");
    ASSERT_EQ(status_of(client, "/readyz"), 200);
    ASSERT_TRUE(logged(folder.path() / "access.log.1", "/readyz"));
    child.send_signal(SIGHUP);
    // Waiting for this line matters: a request sent right after the signal could still be logged
    // to the old file.
    ASSERT_TRUE(line_with(child, "reloaded"));
    ASSERT_EQ(status_of(client, "/api/nowhere"), 404);
    ASSERT_TRUE(logged(log, "/api/nowhere"));
    child.send_signal(SIGTERM);
    // Both files are read after the child has ended, so nothing is written to them any more.
    EXPECT_EQ(child.wait(20s), 0);

    const std::string rotated = read_file(folder.path() / "access.log.1");
    EXPECT_NE(rotated.find("\"GET /healthz\" 200"), std::string::npos) << rotated;
    EXPECT_NE(rotated.find("\"GET /readyz\" 200"), std::string::npos) << rotated;
    EXPECT_EQ(rotated.find("nowhere"), std::string::npos) << rotated;
    const std::string fresh = read_file(log);
    EXPECT_NE(fresh.find("\"GET /api/nowhere\" 404"), std::string::npos) << fresh;
    EXPECT_EQ(fresh.find("healthz"), std::string::npos) << fresh;
}

// The given certificate is the client's whole trust, so a request succeeds only if the server
// shows one that it vouches for. Keep-alive holds the connection between requests, which the test
// of the open connection depends on.
httplib::Client trusting(int port, const std::filesystem::path& certificate) {
    httplib::Client client("https://127.0.0.1:" + std::to_string(port));
    client.set_ca_cert_path(certificate.string());
    client.enable_server_certificate_verification(true);
    client.set_keep_alive(true);
    client.set_connection_timeout(5);
    client.set_read_timeout(20);
    return client;
}

// A renewed certificate serves the connections that come after the reload; an open one keeps
// its own (a client that trusts only the old certificate could not have connected again).
TEST(Reload, ARenewedCertificateServesNewConnectionsAndKeepsOpenOnes) {
    const TemporaryFolder folder;
    const auto certificate = folder.path() / "cert.pem";
    const auto key = folder.path() / "key.pem";
    // The service gets copies, because the test overwrites both files and the fixtures must stay
    // as they are.
    std::filesystem::copy_file(fixtures / "tls-cert.pem", certificate);
    std::filesystem::copy_file(fixtures / "tls-key.pem", key);
    RunningService service([&](Options& options) {
        options.http.tls = TlsFiles{certificate, key};
    });
    auto open_before = trusting(service.port(), fixtures / "tls-cert.pem");
    // The client connects at its first request, so this one is needed to have a connection open
    // before the reload.
    ASSERT_EQ(status_of(open_before, "/healthz"), 200);

    std::filesystem::copy_file(fixtures / "tls-cert-renewed.pem", certificate,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(fixtures / "tls-key-renewed.pem", key,
                               std::filesystem::copy_options::overwrite_existing);
    // Certificate and key belong together, so both files are replaced before the reload reads
    // them.
    ASSERT_TRUE(service.service().reload());

    EXPECT_EQ(status_of(open_before, "/healthz"), 200);
    auto renewed = trusting(service.port(), fixtures / "tls-cert-renewed.pem");
    EXPECT_EQ(status_of(renewed, "/healthz"), 200);
    auto old_only = trusting(service.port(), fixtures / "tls-cert.pem");
    // A new connection that trusts the old certificate fails, which also proves that open_before
    // was answered over its old connection and had not connected again.
    EXPECT_EQ(status_of(old_only, "/healthz"), -1);

    // A broken pair keeps the one that works.
    std::ofstream(key, std::ios::trunc) << "not a key";
    EXPECT_FALSE(service.service().reload());
    // A new client, so this is a new handshake: it succeeds with the pair loaded earlier, although
    // the key file on disk is now unusable.
    auto still = trusting(service.port(), fixtures / "tls-cert-renewed.pem");
    EXPECT_EQ(status_of(still, "/healthz"), 200);
}

} // namespace
