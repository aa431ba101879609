/*
 * Checks how failed sign-ins delay later ones, counted by user name and by address. The tests
 * drive LoginThrottle through the Throttle wrapper, which picks the ledger and turns its errors
 * into test failures. Failures are recorded at given moments and blocked_for is asked at given
 * moments, so minutes pass without waiting. A name's failures bring a short growing delay, while
 * five from one address block it for five minutes.
 */
#include "domain/login_throttle.h"
#include "store/memory_throttle_ledger.h"
#include "store/pg_store.h"
#include "store/pg_throttle_ledger.h"
#include "support/temporary_folder.h"
#include "support/test_database.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace {

using namespace halvorin::account;
using namespace std::chrono_literals;
namespace support = halvorin::account::testing;

// A fixed base that the tests add offsets to, so results don't depend on the real clock.
const TimePoint start{std::chrono::seconds(1'800'000'000)};

// The throttle over the ledger of the store that the tests run against: memory for SQLite,
// the database for PostgreSQL. A failing ledger fails the test.
class Throttle {
  public:
    Throttle() {
        if (support::testing_postgresql()) {
            auto pool = PgPool::open(support::database_url_for(m_folder.path()), 1);
            if (!pool) {
                throw std::runtime_error(pool.problem().text);
            }
            // Shared, because the store and the ledger both work on this one pool.
            std::shared_ptr<PgPool> shared = std::move(pool).value();
            m_store = PgStore::open(shared);
            if (!m_store) {
                throw std::runtime_error(m_store.problem().text);
            }
            m_ledger = std::make_unique<PgThrottleLedger>(shared);
        } else {
            m_ledger = std::make_unique<MemoryThrottleLedger>();
        }
        m_throttle = std::make_unique<LoginThrottle>(*m_ledger);
    }

    void record_failure(const std::string& user, const std::string& address, TimePoint at) {
        const auto counted = m_throttle->record_failure(user, address, at);
        EXPECT_TRUE(counted) << counted.problem().text;
    }
    void record_success(const std::string& user, const std::string& address) {
        const auto forgiven = m_throttle->record_success(user, address);
        EXPECT_TRUE(forgiven) << forgiven.problem().text;
    }
    // Returns the wait that is left, or nullopt when there is none. A ledger error also gives
    // nullopt, after the failure is recorded, so value() isn't called on a problem.
    std::optional<std::chrono::seconds> blocked_for(const std::string& user,
                                                    const std::string& address, TimePoint at) {
        const auto blocked = m_throttle->blocked_for(user, address, at);
        EXPECT_TRUE(blocked) << blocked.problem().text;
        return blocked ? blocked.value() : std::nullopt;
    }

  private:
    // Members are destroyed in reverse order: the throttle goes before the ledger it works on, and
    // the folder goes last.
    support::TemporaryFolder m_folder;
    // Starts as a success holding a null pointer and stays so when the tests run on SQLite.
    Result<std::unique_ptr<PgStore>> m_store = std::unique_ptr<PgStore>();
    std::unique_ptr<ThrottleLedger> m_ledger;
    std::unique_ptr<LoginThrottle> m_throttle;
};

TEST(LoginThrottle, ANamesFailuresFromEverywhereDelayOnlyTheAddressesThatFailedAMinuteAtMost) {
    Throttle throttle;
    // The failing addresses' wait after each failure of the name, each from a new address.
    const std::vector<std::optional<std::chrono::seconds>> waits{
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, 5s, 10s, 20s, 40s, 60s, 60s};
    // The fifth failure starts a 5 s delay, which doubles to 10, 20 and 40; the ninth would give
    // 80 and is capped at 60. No address fails twice, so the address count stays at one and plays
    // no part.
    for (std::size_t count = 1; count <= waits.size(); ++count) {
        const TimePoint at = start + std::chrono::seconds(count);
        throttle.record_failure("kim", "10.0.0." + std::to_string(count), at);
        EXPECT_EQ(throttle.blocked_for("kim", "10.0.0.1", at), waits[count - 1]) << count;
        EXPECT_EQ(throttle.blocked_for("kim", "10.0.0." + std::to_string(count), at),
                  waits[count - 1])
            << count;
        // The delay holds for the name together with an address that failed for it: kim can still
        // sign in from elsewhere, and lee from a failed address.
        EXPECT_FALSE(throttle.blocked_for("kim", "192.0.2.1", at)) << count;
        EXPECT_FALSE(throttle.blocked_for("lee", "10.0.0.1", at)) << count;
    }
    // The moment of the tenth failure, start + 10 s. Its 60 s wait has 1 s left at last + 59s and
    // is over at exactly last + 60s.
    const TimePoint last = start + std::chrono::seconds(waits.size());
    EXPECT_EQ(throttle.blocked_for("kim", "10.0.0.1", last + 59s), 1s);
    EXPECT_FALSE(throttle.blocked_for("kim", "10.0.0.1", last + 60s));
    // Once the failures have left the window, one more starts no delay.
    throttle.record_failure("kim", "10.0.0.1", last + 301s);
    // The newest earlier failure is 301 s old by now, so the count is back to one.
    EXPECT_FALSE(throttle.blocked_for("kim", "10.0.0.1", last + 301s));
}

TEST(LoginThrottle, FiveFailuresOfANameFromOneAddressBlockThatPairAndAddressForFiveMinutes) {
    Throttle throttle;
    for (int i = 0; i < 5; ++i) {
        throttle.record_failure("kim", "10.0.0.1", start);
    }
    EXPECT_EQ(throttle.blocked_for("kim", "10.0.0.1", start + 10s), 290s);
    EXPECT_EQ(throttle.blocked_for("lee", "10.0.0.1", start + 10s), 290s);
    EXPECT_FALSE(throttle.blocked_for("kim", "10.0.0.2", start + 10s));
    EXPECT_FALSE(throttle.blocked_for("kim", "10.0.0.1", start + 300s));
}

TEST(LoginThrottle, CountsPerAddressAcrossUserNames) {
    Throttle throttle;
    // One failure per name keeps every name's count at one; the five add up on the address alone.
    for (const char* name : {"a1", "b2", "c3", "d4", "e5"}) {
        throttle.record_failure(name, "10.0.0.1", start);
    }
    EXPECT_TRUE(throttle.blocked_for("f6", "10.0.0.1", start));
    EXPECT_FALSE(throttle.blocked_for("f6", "10.0.0.2", start));
}

TEST(LoginThrottle, OnlyFailuresWithinFiveMinutesCount) {
    Throttle throttle;
    for (int i = 0; i < 4; ++i) {
        throttle.record_failure("kim", "10.0.0.1", start);
    }
    // The four failures at start are exactly 300 s old and no longer count, so this is the first,
    // not the fifth.
    throttle.record_failure("kim", "10.0.0.1", start + 300s);
    EXPECT_FALSE(throttle.blocked_for("kim", "10.0.0.1", start + 300s));
    // Old entries are swept without forgetting recent ones.
    for (int i = 0; i < 3; ++i) {
        throttle.record_failure("kim", "10.0.0.1", start + 301s);
    }
    // Four failures are in the window, one at 300 s and three at 301 s. The next one makes five,
    // which shows that the sweep kept them.
    EXPECT_FALSE(throttle.blocked_for("kim", "10.0.0.1", start + 400s));
    throttle.record_failure("kim", "10.0.0.1", start + 400s);
    EXPECT_TRUE(throttle.blocked_for("kim", "10.0.0.1", start + 400s));
}

TEST(LoginThrottle, SuccessForgivesTheNameButNotTheAddress) {
    Throttle throttle;
    for (int i = 0; i < 4; ++i) {
        throttle.record_failure("kim", "10.0.0." + std::to_string(i), start);
    }
    // The success comes from an address that never failed, so it is the name's count that is
    // cleared. The next failure is then kim's first instead of the fifth.
    throttle.record_success("kim", "192.0.2.1");
    throttle.record_failure("kim", "10.0.0.9", start);
    EXPECT_FALSE(throttle.blocked_for("kim", "10.0.0.9", start));

    for (int i = 0; i < 4; ++i) {
        throttle.record_failure("lee", "10.0.0.1", start);
    }
    // The address keeps its four failures after this success. park's failure makes five, and choi,
    // who never failed, is blocked there too.
    throttle.record_success("lee", "10.0.0.1");
    throttle.record_failure("park", "10.0.0.1", start);
    EXPECT_TRUE(throttle.blocked_for("choi", "10.0.0.1", start));
}

} // namespace
