// PostgreSQL that stops answering: an instance cut off while it holds an account's lock, or the
// service's own server connections frozen, cost a request a refusal in time, never a hang.
#include "store/pg_connection.h"
#include "support/running_service.h"
#include "support/test_database.h"

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace halvorin::account;
using namespace std::chrono_literals;
using halvorin::account::testing::Api;
using halvorin::account::testing::RunningService;
using Clock = std::chrono::steady_clock;

// Backends stopped by SIGSTOP, resumed whatever the test's outcome.
class Paused {
  public:
    Paused() = default;
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;
    ~Paused() {
        for (const int pid : m_pids) {
            ::kill(pid, SIGCONT);
        }
    }
    void stop(std::int64_t pid) {
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGSTOP), 0) << pid;
        m_pids.push_back(static_cast<int>(pid));
    }

  private:
    std::vector<int> m_pids;
};

nlohmann::json pcs(int count) {
    nlohmann::json list = nlohmann::json::array();
    for (int index = 0; index < count; ++index) {
        const std::string number = std::to_string(index);
        list.push_back({{"id", "pc-" + number},
                        {"name", "PC " + number},
                        {"rustdesk_id", "100 200 " + number},
                        {"password", nullptr},
                        {"auto_connect", false}});
    }
    return list;
}

std::int64_t backend_of(PgConnection& connection) {
    auto pid = connection.query("SELECT pg_backend_pid()");
    EXPECT_TRUE(pid.ok());
    return pid.ok() ? pid.value().integer(0, 0) : 0;
}

TEST(DatabaseTimeLimits, AStoppedServerCostsAPushAnAnswerInTimeAndAStopEndsInTime) {
    if (!halvorin::account::testing::testing_postgresql()) {
        GTEST_SKIP() << "PostgreSQL only";
    }
    // The service's own connections carry a name of their own, to find their backends by.
    const std::string name = "time-limits-" + std::to_string(::getpid());
    auto service = std::make_unique<RunningService>([&](Options& options) {
        options.database_url += "&application_name=" + name;
        options.database_timeouts.statement = 1s;
        options.database_timeouts.lock = 300ms;
    });
    Api api(*service);
    const std::string token = api.new_account("kim");
    ASSERT_EQ(api.push(token, pcs(2)).status, 200);

    auto watcher = PgConnection::open(service->options().database_url);
    auto cut_off = PgConnection::open(service->options().database_url);
    ASSERT_TRUE(watcher.ok() && cut_off.ok());
    Paused paused;
    // Another instance stops in the middle of a push, the account's row locked.
    ASSERT_TRUE((*cut_off)->execute("BEGIN; SELECT id FROM accounts FOR UPDATE").ok());
    paused.stop(backend_of(**cut_off));

    auto started = Clock::now();
    const auto blocked = api.push(token, pcs(3));
    EXPECT_EQ(blocked.status, 503) << blocked.body;
    EXPECT_EQ(blocked.body["error"], "데이터베이스가 응답하지 않습니다. 잠시 후 다시 시도하세요");
    EXPECT_TRUE(blocked.headers.count("Retry-After"));
    EXPECT_LT(Clock::now() - started, 10s);
    EXPECT_EQ(api.pull(token).status, 200);

    // Now every backend of the service stops too: nothing answers it at all.
    auto mine =
        (*watcher)->query("SELECT pid FROM pg_stat_activity WHERE application_name = $1::text",
                          PgParams().text(name));
    ASSERT_TRUE(mine.ok());
    ASSERT_GT(mine.value().size(), 0);
    for (int row = 0; row < mine.value().size(); ++row) {
        paused.stop(mine.value().integer(row, 0));
    }
    started = Clock::now();
    EXPECT_EQ(api.push(token, pcs(4)).status, 503);
    EXPECT_LT(Clock::now() - started, 10s);
    started = Clock::now();
    service.reset();
    EXPECT_LT(Clock::now() - started, 10s);
}

} // namespace
