// What the merge keeps per machine: a machine's links outlive its sign-ins, and a push changes
// only the fields that its machine changed.
#include "support/database_peek.h"
#include "support/simulated_machine.h"

#include <gtest/gtest.h>

namespace {

using halvorin::account::testing::Api;
using halvorin::account::testing::count_rows;
using halvorin::account::testing::identity_of;
using halvorin::account::testing::LocalPc;
using halvorin::account::testing::PcIdentity;
using halvorin::account::testing::pcs_of;
using halvorin::account::testing::RunningService;
using halvorin::account::testing::SimulatedMachine;
using Pcs = std::vector<PcIdentity>;

const PcIdentity pc1{"회의실", "111 111 111"};
const PcIdentity pc2{"창고", "222 222 222"};

const std::string machine_a = "6f1c1e52-0b8a-4d7e-9a51-2f0f3a4b5c6d";
const std::string machine_b = "7a2d2f63-1c9b-4e8f-8b62-3a1a4b5c6d7e";

Pcs identities(const std::vector<LocalPc>& pcs) {
    Pcs all;
    for (const LocalPc& pc : pcs) {
        all.push_back(identity_of(pc));
    }
    return all;
}

class MachineMerge : public ::testing::Test {
  protected:
    MachineMerge()
        : m_service([](auto& options) { options.token_lifetime = std::chrono::hours(1); }),
          m_api(m_service) {
        m_api.new_account("kim");
    }

    SimulatedMachine machine(const std::string& name, const std::string& id) {
        SimulatedMachine made(
            m_service, "",
            [name, count = 0]() mutable { return name + "-" + std::to_string(++count); }, id);
        made.sign_in("kim", "pass1234");
        return made;
    }

    // The account as a fresh sign-in sees it.
    std::vector<LocalPc> account() {
        const auto reply = m_api.pull(m_api.sign_in("kim", "pass1234").body["token"]);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return pcs_of(reply.body);
    }

    static LocalPc held(const SimulatedMachine& machine, const PcIdentity& pc) {
        for (const LocalPc& local : machine.list()) {
            if (identity_of(local) == pc) {
                return local;
            }
        }
        ADD_FAILURE() << "the machine does not hold " << pc.first;
        return {};
    }

    void later(std::chrono::seconds by) { m_service.clock().advance(by); }

    RunningService m_service;
    Api m_api;
};

// Signed out (or its token expired), the page deletes a PC and sends nothing; signed in again,
// its first push lacks the PC, and its machine pushed it before: it leaves the account.
TEST_F(MachineMerge, APcDeletedWhileSignedOutStaysDeleted) {
    auto a = machine("a", machine_a);
    a.add(pc1.first, pc1.second);
    a.add(pc2.first, pc2.second);
    auto b = machine("b", machine_b);

    a.sign_out();
    a.remove(held(a, pc1).id);
    a.sign_in("kim", "pass1234");
    EXPECT_EQ(identities(account()), (Pcs{pc2}));

    // The same when the token has expired and its sign-in is long cleared away.
    later(std::chrono::hours(2));
    b.start_session();
    EXPECT_FALSE(b.signed_in());
    b.remove(held(b, pc2).id);
    m_api.sign_in("kim", "pass1234");
    EXPECT_EQ(count_rows(m_service.options(), "sign_ins"), 1);
    b.sign_in("kim", "pass1234");
    EXPECT_EQ(identities(account()), Pcs{});
    a.start_session();
    EXPECT_EQ(identities(a.list()), (Pcs{pc2}));
    EXPECT_EQ(identities(account()), Pcs{});
}

// Each machine is answered under its own ids: a sign-in after another one ended never gets
// the number, nor the kept reply, of the one before.
TEST_F(MachineMerge, ASignInNeverGetsTheRepliesOfOneThatEnded) {
    auto a = machine("a", machine_a);
    a.add(pc1.first, pc1.second);
    auto b = machine("b", machine_b);
    ASSERT_EQ(m_api.pull(a.token()).status, 200);
    // Every sign-in expires and is cleared away at the next one, while replies stay kept.
    later(std::chrono::hours(2));
    a.sign_in("kim", "pass1234");
    b.sign_in("kim", "pass1234");
    EXPECT_EQ(identities(a.list()), (Pcs{pc1}));
    EXPECT_EQ(identities(b.list()), (Pcs{pc1}));
    EXPECT_EQ(pcs_of(m_api.pull(a.token()).body)[0].id, held(a, pc1).id);
    EXPECT_EQ(pcs_of(m_api.pull(b.token()).body)[0].id, held(b, pc1).id);
}

// The pull went through but the push that would have carried the PCs back did not; the
// operator then edits one of them. The edit counts from what the pull sent, and a copy left
// as it was sent does not undo another machine's later change.
// Each deletion leaves a tombstone that every push and pull reads: an account keeps ten per PC
// it may hold, the earliest going first, however many a machine that links to them all keeps.
TEST(Tombstones, AnAccountKeepsTenTimesItsCapOfDeletedPcs) {
    RunningService service([](auto& options) { options.max_connections = 2; });
    Api api(service);
    api.new_account("kim");
    const std::string a = api.sign_in_on(machine_a, "kim", "pass1234").body["token"];
    const std::string b = api.sign_in_on(machine_b, "kim", "pass1234").body["token"];
    for (int round = 0; round < 15; ++round) {
        nlohmann::json list = nlohmann::json::array();
        for (int pc = 0; pc < 2; ++pc) {
            const std::string number = std::to_string(round) + "-" + std::to_string(pc);
            list.push_back({{"id", "a-" + number},
                            {"name", "PC " + number},
                            {"rustdesk_id", "100 " + number},
                            {"password", nullptr},
                            {"auto_connect", false}});
        }
        ASSERT_EQ(api.push(a, list).status, 200) << round;
        // b pulls each one and so links to every PC that a deletes later.
        ASSERT_EQ(pcs_of(api.pull(b).body).size(), 2u) << round;
    }
    EXPECT_EQ(count_rows(service.options(), "records"), 2 + 10 * 2);
    EXPECT_EQ(identities(pcs_of(api.pull(b).body)),
              (Pcs{{"PC 14-0", "100 14-0"}, {"PC 14-1", "100 14-1"}}));
}

// A HEAD answers what a pull would, and records nothing as sent to the machine.
TEST_F(MachineMerge, AHeadOfTheListChangesNothing) {
    auto a = machine("a", machine_a);
    a.add(pc1.first, pc1.second);
    a.add(pc2.first, pc2.second);
    const std::string b = m_api.sign_in_on(machine_b, "kim", "pass1234").body["token"];
    const long long links = count_rows(m_service.options(), "links");

    const httplib::Headers bearer{{"Authorization", "Bearer " + b}};
    const auto head = m_api.send("HEAD", "/api/connections", bearer);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(count_rows(m_service.options(), "links"), links);

    EXPECT_EQ(pcs_of(m_api.pull(b).body).size(), 2u);
    EXPECT_EQ(count_rows(m_service.options(), "links"), links + 2);
    // Answered from the kept reply of that GET now: the same length as the first look's.
    const auto again = m_api.send("HEAD", "/api/connections", bearer);
    EXPECT_EQ(again.headers.find("Content-Length")->second,
              head.headers.find("Content-Length")->second);
}

TEST_F(MachineMerge, AChangeToAPulledPcBeforeItsFirstPushBackCounts) {
    auto a = machine("a", machine_a);
    a.add(pc1.first, pc1.second, "p0", false);
    a.add(pc2.first, pc2.second, "p0", false);
    const std::string b_token = m_api.sign_in_on(machine_b, "kim", "pass1234").body["token"];
    ASSERT_EQ(m_api.pull(b_token).status, 200);
    a.import({[&] {
        LocalPc changed = held(a, pc2);
        changed.password = "from-a";
        return changed;
    }()});
    a.push();

    // What the page of b added from that pull, one PC edited since.
    const std::vector<LocalPc> b_list = {{"b-1", pc1.first, pc1.second, "from-b", true},
                                         {"b-2", pc2.first, pc2.second, "p0", false}};
    ASSERT_EQ(m_api.push(b_token, halvorin::account::testing::json_of(b_list)).status, 200);
    const auto now = account();
    ASSERT_EQ(identities(now), (Pcs{pc1, pc2}));
    EXPECT_EQ(now[0].password, "from-b");
    EXPECT_TRUE(now[0].auto_connect);
    EXPECT_EQ(now[1].password, "from-a");
}

// A machine is forgotten once unseen for 180 days; a use of its token counts as a sight.
TEST_F(MachineMerge, AMachineUnseenFor180DaysIsForgottenWithWhatItKnew) {
    auto a = machine("a", machine_a);
    a.add(pc1.first, pc1.second);
    a.add(pc2.first, pc2.second);
    auto b = machine("b", machine_b);
    const auto links = count_rows(m_service.options(), "links");

    later(std::chrono::hours(24 * 179));
    a.sign_in("kim", "pass1234");
    later(std::chrono::hours(24 * 2));
    m_api.sign_in("kim", "pass1234");
    // b, seen last 181 days ago, is gone; a, seen 2 days ago, stays.
    EXPECT_EQ(count_rows(m_service.options(), "links"), links - 2);
    // a's token has expired meanwhile; its machine still knows the PCs it pushed.
    a.remove(held(a, pc1).id);
    a.sign_in("kim", "pass1234");
    EXPECT_EQ(identities(account()), (Pcs{pc2}));
    EXPECT_EQ(count_rows(m_service.options(), "records"), 1);
}

// Two machines hold one PC with password "p0" and auto_connect off; each row is what they do
// in turn, each change followed by that machine's push; then both start a session.
TEST_F(MachineMerge, EachFieldTakesTheLastChangeOfItAndADeletionWins) {
    enum class Do { Password, NoPassword, AutoOn, AutoOff, Delete };
    struct Change {
        char machine;
        Do what;
        const char* password = nullptr;
    };
    const struct {
        const char* what;
        std::vector<Change> changes;
        bool present;
        std::optional<std::string> password;
        bool auto_connect;
    } cases[] = {
        {"a's password, then b's auto_connect",
         {{'a', Do::Password, "pa"}, {'b', Do::AutoOn}},
         true,
         "pa",
         true},
        {"b's auto_connect, then a's password",
         {{'b', Do::AutoOn}, {'a', Do::Password, "pa"}},
         true,
         "pa",
         true},
        {"both passwords: the later wins",
         {{'a', Do::Password, "pa"}, {'b', Do::Password, "pb"}},
         true,
         "pb",
         false},
        {"auto_connect three times: the last wins",
         {{'b', Do::AutoOn}, {'a', Do::AutoOff}, {'b', Do::AutoOff}, {'b', Do::AutoOn}},
         true,
         "p0",
         true},
        {"a removes the password, b changes auto_connect",
         {{'a', Do::NoPassword}, {'b', Do::AutoOn}},
         true,
         std::nullopt,
         true},
        {"a changes both, then b its password",
         {{'a', Do::Password, "pa"}, {'a', Do::AutoOn}, {'b', Do::Password, "pb"}},
         true,
         "pb",
         true},
        {"a deletes, then b changes its password",
         {{'a', Do::Delete}, {'b', Do::Password, "pb"}},
         false,
         {},
         false},
        {"a deletes, then b changes auto_connect",
         {{'a', Do::Delete}, {'b', Do::AutoOn}},
         false,
         {},
         false},
        {"b changes both, then a deletes",
         {{'b', Do::Password, "pb"}, {'b', Do::AutoOn}, {'a', Do::Delete}},
         false,
         {},
         false},
    };
    int round = 0;
    for (const auto& tried : cases) {
        SCOPED_TRACE(tried.what);
        // PCs and machines of their own for each row, so that the rows do not meet.
        ++round;
        const PcIdentity pc{"PC " + std::to_string(round), std::to_string(round)};
        const std::string number = std::to_string(100 + round);
        auto a = machine("a" + number, "00000000-0000-4000-8000-000000000" + number);
        auto b = machine("b" + number, "00000000-0000-4000-9000-000000000" + number);
        a.add(pc.first, pc.second, "p0", false);
        b.start_session();
        for (const Change& change : tried.changes) {
            SimulatedMachine& on = change.machine == 'a' ? a : b;
            LocalPc edited = held(on, pc);
            switch (change.what) {
            case Do::Delete:
                on.remove(edited.id);
                continue;
            case Do::Password:
                edited.password = change.password;
                break;
            case Do::NoPassword:
                edited.password.reset();
                break;
            case Do::AutoOn:
            case Do::AutoOff:
                edited.auto_connect = change.what == Do::AutoOn;
                break;
            }
            on.import({edited});
            on.push();
        }
        a.start_session();
        b.start_session();
        std::optional<LocalPc> found;
        for (const LocalPc& stored : account()) {
            if (identity_of(stored) == pc) {
                found = stored;
            }
        }
        ASSERT_EQ(found.has_value(), tried.present);
        if (found) {
            EXPECT_EQ(found->password, tried.password);
            EXPECT_EQ(found->auto_connect, tried.auto_connect);
        }
    }
}

} // namespace

namespace {

using Tags = std::vector<std::string>;

const std::string machine_c = "8b3e3a74-2dac-4f90-9c73-4b2b5c6d7e8f";

class TagMerge : public MachineMerge {
  protected:
    static void retag(SimulatedMachine& machine, const PcIdentity& pc, Tags tags) {
        LocalPc local = held(machine, pc);
        local.tags = std::move(tags);
        machine.import({local});
        machine.push();
    }

    Tags tags_of(const PcIdentity& pc) {
        for (const LocalPc& local : account()) {
            if (identity_of(local) == pc) {
                return local.tags.value_or(Tags{});
            }
        }
        ADD_FAILURE() << "the account does not hold " << pc.first;
        return {};
    }
};

// Each push changes only the tags its machine added, removed or respelled since it last saw
// the PC's: changes of two machines to different tags both stay, and of one tag the later.
TEST_F(TagMerge, TwoMachinesChangesSurviveTagByTagAndOfOneTagTheLaterWins) {
    auto a = machine("a", machine_a);
    a.add(pc1.first, pc1.second, std::nullopt, false, Tags{"매장", "POS"});
    a.add(pc2.first, pc2.second, std::nullopt, false, Tags{"창고"});
    auto b = machine("b", machine_b);
    ASSERT_EQ(held(b, pc1).tags, (Tags{"매장", "POS"}));

    retag(a, pc1, {"매장"});
    retag(b, pc1, {"매장", "POS", "야간"});
    EXPECT_EQ(tags_of(pc1), (Tags{"매장", "야간"}));

    // b never saw a's VIP: its own is an addition, and a's removal after it wins.
    retag(a, pc1, {"매장", "VIP"});
    retag(b, pc1, {"매장", "POS", "야간", "Vip"});
    EXPECT_EQ(tags_of(pc1), (Tags{"매장", "야간", "Vip"}));
    retag(a, pc1, {"매장"});
    EXPECT_EQ(tags_of(pc1), (Tags{"매장", "야간"}));

    // The other order: a's removal first, then b's addition.
    retag(a, pc2, {"창고", "VIP"});
    retag(a, pc2, {"창고"});
    retag(b, pc2, {"창고", "VIP"});
    EXPECT_EQ(tags_of(pc2), (Tags{"창고", "VIP"}));

    // A copy left as it was changes nothing, whatever another machine did since.
    a.push();
    b.start_session();
    EXPECT_EQ(tags_of(pc1), (Tags{"매장", "야간"}));
    EXPECT_EQ(tags_of(pc2), (Tags{"창고", "VIP"}));
}

// A page from before tags sends none: it changes no tag, neither of the PCs it pulled (and
// added without them) nor of those it pushed.
TEST_F(TagMerge, APageFromBeforeTagsLeavesThemAsTheyAre) {
    auto a = machine("a", machine_a);
    a.add(pc1.first, pc1.second, std::nullopt, false, Tags{"매장", "POS"});
    SimulatedMachine old(
        m_service, "", [count = 0]() mutable { return "old-" + std::to_string(++count); },
        machine_c);
    old.without_tags();
    old.sign_in("kim", "pass1234");
    old.add(pc2.first, pc2.second);
    a.start_session();
    retag(a, pc2, {"창고"});
    LocalPc edited = held(old, pc1);
    edited.auto_connect = true;
    old.import({edited});
    old.push();
    old.start_session();
    EXPECT_EQ(tags_of(pc1), (Tags{"매장", "POS"}));
    EXPECT_EQ(tags_of(pc2), (Tags{"창고"}));
    // Its other changes count as before.
    for (const LocalPc& pc : account()) {
        EXPECT_EQ(pc.auto_connect, identity_of(pc) == pc1) << pc.name;
    }
}

// A PC holds 20 tags at most: additions past that are left out, those of the later push.
TEST_F(TagMerge, AdditionsPastTwentyTagsAreLeftOut) {
    const auto numbered = [](char letter, int number) {
        std::string tag(1, letter);
        tag += std::to_string(number);
        return tag;
    };
    Tags first;
    for (int index = 1; index <= 15; ++index) {
        first.push_back(numbered('a', index));
    }
    auto a = machine("a", machine_a);
    a.add(pc1.first, pc1.second, std::nullopt, false, first);
    auto b = machine("b", machine_b);
    Tags more_a = first;
    Tags more_b = first;
    for (int index = 1; index <= 4; ++index) {
        more_a.push_back(numbered('x', index));
        more_b.push_back(numbered('y', index));
    }
    retag(a, pc1, more_a);
    retag(b, pc1, more_b);
    Tags expected = more_a;
    expected.push_back("y1");
    EXPECT_EQ(tags_of(pc1), expected);
}

} // namespace
