/*
 * Starts two server processes on one PostgreSQL database and checks that what happens through one
 * holds through the other: accounts, tokens, pushed lists, spent second-step codes and failed
 * sign-ins. The fixture gives both processes the same flags, and api(0) and api(1) make a client
 * for either. The tests act through one client and assert through the other, so state kept in one
 * process's memory alone shows up as a wrong status or list. The last test does this from six
 * threads at once and asserts after joining them.
 */
#include "crypto/totp.h"
#include "support/service_process.h"
#include "support/temporary_folder.h"
#include "support/test_database.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace {

using halvorin::account::testing::Api;
using halvorin::account::testing::database_url_for;
using halvorin::account::testing::Reply;
using halvorin::account::testing::ServiceProcess;
using halvorin::account::testing::TemporaryFolder;
using halvorin::account::testing::testing_postgresql;
using nlohmann::json;

// The tests compare a pulled body with the pushed JSON as a whole, so these have to be the fields
// that a pull answers. The password follows the id: "a-1" gets "pw-a-1".
json pc(const std::string& id, const std::string& name, const std::string& rustdesk_id) {
    return {{"id", id},
            {"name", name},
            {"rustdesk_id", rustdesk_id},
            {"password", "pw-" + id},
            {"auto_connect", false}};
}

// Two instances of the real program on one PostgreSQL database and one key file, as behind a
// load balancer. Both trust X-Real-IP from loopback, so tests choose each client's address.
class MultiInstance : public ::testing::Test {
  protected:
    // The skip has to happen here: a GTEST_SKIP in SetUp also keeps the test body from running,
    // which would otherwise call api() with no instance started.
    void SetUp() override {
        if (!testing_postgresql()) {
            GTEST_SKIP() << "instances share a PostgreSQL database";
        }
        const std::vector<std::string> flags{
            "--database",     database_url_for(m_folder.path()),
            "--key-file",     (m_folder.path() / "data" / "secret.key").string(),
            "--proxy-header", "X-Real-IP",
            "--threads",      "4"};
        for (int index = 0; index < 2; ++index) {
            m_instances.push_back(std::make_unique<ServiceProcess>(flags));
        }
    }

    // at() throws for an index past the started instances. The client is returned by value, so
    // each thread of a test can have its own.
    Api api(std::size_t instance) const { return m_instances.at(instance)->api(); }

    // Declared before the instances and so destroyed after them: the folder with their key file
    // outlives both ServiceProcess objects.
    TemporaryFolder m_folder;
    std::vector<std::unique_ptr<ServiceProcess>> m_instances;
};

// The instances run on the real clock, and so does the app that the test plays.
TEST_F(MultiInstance, ACodeOfTheSecondStepServesOnceWhicheverInstanceTakesIt) {
    Api first = api(0);
    Api second = api(1);
    const std::string token = first.new_account("kim", "pass1234");
    const Reply setup = first.call("POST", "/auth/totp/setup", token);
    ASSERT_EQ(setup.status, 200) << setup.body;
    // Decodes the base32 secret by hand: each character adds 5 bits, and once 8 or more are
    // waiting the oldest 8 become a byte. "MZ" is 12 and 25, so the buffer is 12 * 32 + 25 = 409
    // with 10 bits; 409 >> 2 = 102 is the first byte, and 2 bits wait for the next character. Bits
    // already taken stay in the buffer above the waiting ones, and the mask drops them.
    std::vector<unsigned char> secret;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : setup.body["secret"].get<std::string>()) {
        buffer = (buffer << 5) | static_cast<std::uint32_t>(
                                     std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567").find(c));
        bits += 5;
        if (bits >= 8) {
            secret.push_back(static_cast<unsigned char>((buffer >> (bits - 8)) & 0xff));
            bits -= 8;
        }
    }
    // Reads the clock at each call, so two calls may give different codes; a code that is to be
    // sent twice must be kept in a variable.
    auto code = [&](int ahead) {
        return halvorin::account::totp_code(
            secret, halvorin::account::totp_step_at(std::chrono::system_clock::now()) + ahead);
    };
    // Setup went through the first instance, so the secret awaiting confirmation must be readable
    // by the second.
    ASSERT_EQ(second.call("POST", "/auth/totp/enable", token, {{"code", code(0)}}).status, 200);

    // A code of the next step, taken as one a clock a little ahead shows.
    const std::string next = code(1);
    const Reply on_first = first.sign_in("kim", "pass1234");
    // value() reads a missing field as false, so an answer without a second step stops the test
    // here, before the ticket is used.
    ASSERT_EQ(on_first.body.value("second_step", false), true) << on_first.body;
    const Reply done = second.call("POST", "/auth/login/second", "",
                                   {{"ticket", on_first.body["ticket"]}, {"code", next}});
    EXPECT_EQ(done.status, 200) << done.body;
    // A fresh ticket for the second try: were the old one sent again, the 401 could come from the
    // ticket and not from the reused code.
    const Reply again = second.sign_in("kim", "pass1234");
    const Reply reused = first.call("POST", "/auth/login/second", "",
                                    {{"ticket", again.body["ticket"]}, {"code", next}});
    EXPECT_EQ(reused.status, 401) << reused.body;
}

// The account is common to both instances: the first one's token pulls on the second, "KIM" signs
// in there as "kim", and registering the name again is refused with 409.
TEST_F(MultiInstance, ASignUpOnOneSignsInAndPullsOnTheOther) {
    Api first = api(0);
    Api second = api(1);
    const std::string token = first.new_account("kim", "pass1234");
    const json list = json::array({pc("a-1", "본사", "100 100 100")});
    ASSERT_EQ(first.push(token, list).status, 200);

    EXPECT_EQ(second.pull(token).body, list);
    const Reply signed_in = second.sign_in("KIM", "pass1234");
    ASSERT_EQ(signed_in.status, 200);
    EXPECT_EQ(signed_in.body["username"], "kim");
    EXPECT_EQ(second.register_account("kim", "other-pass").status, 409);

    // The second machine's sign-in merges its own PC in, and the first sees it.
    const json other = json::array({pc("b-1", "지사", "200 200 200")});
    ASSERT_EQ(second.push(signed_in.body["token"], other).status, 200);
    // The second push lacks a-1, yet a-1 stays: that sign-in had not held it before, so its
    // absence is no deletion. Comparing whole arrays also checks the order, the earlier PC first.
    EXPECT_EQ(first.pull(token).body, json::array({list[0], other[0]}));
}

// The second instance takes no push here, so nothing in its own process tells it that its kept
// reply is outdated. It has to notice a list that grew and one that was emptied.
TEST_F(MultiInstance, AReplyKeptByOneIsNotServedAfterAChangeThroughTheOther) {
    Api first = api(0);
    Api second = api(1);
    const std::string token = first.new_account("kim");
    const json one = json::array({pc("a-1", "본사", "100 100 100")});
    ASSERT_EQ(first.push(token, one).status, 200);
    // Twice, so the second instance answers from its reply cache.
    EXPECT_EQ(second.pull(token).body, one);
    EXPECT_EQ(second.pull(token).body, one);

    const json two = json::array({one[0], pc("a-2", "창고", "300 300 300")});
    ASSERT_EQ(first.push(token, two).status, 200);
    EXPECT_EQ(second.pull(token).body, two);
    ASSERT_EQ(first.push(token, json::array()).status, 200);
    EXPECT_EQ(second.pull(token).body, json::array());
}

TEST_F(MultiInstance, FailedSignInsSpreadOverBothCountOnEither) {
    api(0).new_account("kim", "right-password");
    api(1).new_account("lee", "right-password");
    auto from = [](const std::string& address) { return httplib::Headers{{"X-Real-IP", address}}; };

    // One name from eight addresses, so that only the name's count can delay: the addresses
    // that failed wait on either instance (40 s, ample for a slow machine); another does not.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const auto address = "198.51.100." + std::to_string(attempt);
        // Even attempts go to instance 0 and odd ones to instance 1, so either sees four of the
        // eight failures.
        EXPECT_EQ(api(attempt % 2).sign_in("kim", "wrong", from(address)).status, 401) << attempt;
    }
    for (std::size_t instance : {0u, 1u}) {
        // The password is right and this address failed just once, so the 429 can only come from
        // the failures counted for the name.
        const Reply refused = api(instance).sign_in("kim", "right-password",
                                                    from("198.51.100." + std::to_string(instance)));
        EXPECT_EQ(refused.status, 429) << instance;
        EXPECT_EQ(refused.headers.count("Retry-After"), 1u) << instance;
    }
    EXPECT_EQ(api(1).sign_in("kim", "right-password", from("192.0.2.9")).status, 200);

    // One address guessing five names: that address is blocked everywhere, no other one is.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto name = "guess" + std::to_string(attempt);
        // Each name fails once, so no name's count matters. Instance 0 takes attempts 0, 2 and 4
        // and instance 1 takes 1 and 3: neither sees all five itself.
        EXPECT_EQ(api(attempt % 2).sign_in(name, "wrong", from("203.0.113.7")).status, 401);
    }
    for (std::size_t instance : {0u, 1u}) {
        // "lee" has no failures, so the 429 is due to the address; the same sign-in from another
        // address shows that the name is free.
        EXPECT_EQ(api(instance).sign_in("lee", "right-password", from("203.0.113.7")).status, 429);
        EXPECT_EQ(api(instance).sign_in("lee", "right-password", from("192.0.2.9")).status, 200);
    }
}

// Each machine's pushes replace what it pushed before by a whole new set of PCs; whatever
// order the instances commit them in, a pull sees each machine's part as one set, whole.
TEST_F(MultiInstance, ConcurrentPushesThroughBothNeverLeaveAMixedList) {
    constexpr int rounds = 12;
    constexpr int per_set = 40;
    const std::string first_token = api(0).new_account("kim");
    const std::string second_token = api(1).sign_in("kim", "pass1234").body["token"];
    const std::string reader_token = api(0).sign_in("kim", "pass1234").body["token"];

    struct Pusher {
        std::string machine;
        std::string token;
        std::size_t instance;
    };
    // Two pushers share each token but use different instances, so pushes of one machine meet in
    // the database and not within one process.
    const std::vector<Pusher> pushers = {{"m1", first_token, 0},
                                         {"m1", first_token, 1},
                                         {"m2", second_token, 0},
                                         {"m2", second_token, 1}};
    // The threads only count into these; the assertions come after the join. The readers stop once
    // pushing reaches 0.
    std::atomic<int> failures = 0;
    std::atomic<int> mixed = 0;
    std::atomic<int> pushing = static_cast<int>(pushers.size());
    std::atomic<int> pulls = 0;

    // A machine's part: the set tags ("thread/round") of its PCs, and how many PCs it holds.
    auto check = [&](const json& list) {
        std::map<std::string, std::set<std::string>> tags;
        std::map<std::string, int> counts;
        for (const json& item : list) {
            const std::string name = item["name"];
            // "m1/0-3/17" is machine "m1" and set "m1/0-3": up to the first slash and up to the
            // last.
            const std::string machine = name.substr(0, name.find('/'));
            tags[machine].insert(name.substr(0, name.rfind('/')));
            ++counts[machine];
        }
        for (const auto& [machine, seen] : tags) {
            // A machine without PCs in the list has no entry in tags, so a pull before its first
            // push does not count as mixed. Two sets, or 39 PCs of one, do.
            if (seen.size() != 1 || counts[machine] != per_set) {
                ++mixed;
            }
        }
    };

    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < pushers.size(); ++index) {
        // The index is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([&, index] {
            const Pusher& pusher = pushers[index];
            Api client = api(pusher.instance);
            for (int round = 0; round < rounds; ++round) {
                const std::string tag =
                    pusher.machine + "/" + std::to_string(index) + "-" + std::to_string(round);
                json set = json::array();
                for (int item = 0; item < per_set; ++item) {
                    const std::string id = tag + "/" + std::to_string(item);
                    set.push_back(pc(id, id, std::to_string(item)));
                }
                // A failed push is counted and the rounds go on, so the thread still reaches the
                // countdown that lets the readers finish.
                if (client.push(pusher.token, set).status != 200) {
                    ++failures;
                }
            }
            --pushing;
        });
    }
    for (std::size_t instance : {0u, 1u}) {
        threads.emplace_back([&, instance] {
            Api client = api(instance);
            while (pushing > 0) {
                const Reply pulled = client.pull(reader_token);
                if (pulled.status != 200) {
                    ++failures;
                    // The body of a failed reply is no list of PCs, so it must not reach check().
                    continue;
                }
                check(pulled.body);
                ++pulls;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(mixed, 0) << "of " << pulls << " pulls";

    // The readers may have stopped before the last commit, so the final state is pulled again: 2
    // machines with 40 PCs each, 80 in all. EXPECT_TRUE keeps a failure from printing both lists.
    const json last = api(0).pull(reader_token).body;
    EXPECT_TRUE(api(1).pull(reader_token).body == last) << "the instances answer different lists";
    EXPECT_EQ(last.size(), 2u * per_set);
    check(last);
    EXPECT_EQ(mixed, 0);
}

} // namespace
