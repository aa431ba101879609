#include "support/database_peek.h"
#include "support/simulated_machine.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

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
const PcIdentity pc3{"서버실", "333 333 333"};

Pcs identities(const std::vector<LocalPc>& pcs) {
    Pcs all;
    for (const LocalPc& pc : pcs) {
        all.push_back(identity_of(pc));
    }
    return all;
}

// One account, and machines that sign in to it; each machine's back end numbers its own ids.
class SyncMerge : public ::testing::Test {
  protected:
    explicit SyncMerge(const std::function<void(halvorin::account::Options&)>& adjust =
                           [](halvorin::account::Options&) {})
        : m_service(adjust), m_api(m_service) {
        m_observer = m_api.new_account("kim");
    }

    std::string sign_in() {
        const auto reply = m_api.sign_in("kim", "pass1234");
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.body.value("token", "");
    }

    SimulatedMachine machine(const std::string& name) {
        return SimulatedMachine(m_service, sign_in(), [name, count = 0]() mutable {
            return name + "-" + std::to_string(++count);
        });
    }

    // The account as a sign-in that never pushes sees it.
    std::vector<LocalPc> account() {
        const auto reply = m_api.pull(m_observer);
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

    RunningService m_service;
    Api m_api;
    std::string m_observer;
};

TEST_F(SyncMerge, ASecondMachineWithPcsOfItsOwnGetsTheAccountsAndGivesItsOwn) {
    auto a = machine("a");
    a.start_session();
    a.add(pc1.first, pc1.second, "pw-1");

    auto b = machine("b");
    b.import({{"b-own", pc2.first, pc2.second, std::nullopt, false}});
    b.start_session();
    EXPECT_EQ(identities(b.list()), (Pcs{pc2, pc1}));
    EXPECT_EQ(held(b, pc1).password, "pw-1");
    EXPECT_EQ(identities(account()), (Pcs{pc1, pc2}));

    a.start_session();
    EXPECT_EQ(identities(a.list()), (Pcs{pc1, pc2}));
    // Further rounds change nothing anywhere.
    b.start_session();
    a.start_session();
    EXPECT_EQ(identities(a.list()), (Pcs{pc1, pc2}));
    EXPECT_EQ(identities(b.list()), (Pcs{pc2, pc1}));
    EXPECT_EQ(identities(account()), (Pcs{pc1, pc2}));

    // Each sign-in is answered under its own ids.
    Api api(m_service);
    EXPECT_EQ(pcs_of(api.pull(a.token()).body)[1].id, held(a, pc2).id);
    EXPECT_EQ(pcs_of(api.pull(b.token()).body)[0].id, held(b, pc1).id);
}

TEST_F(SyncMerge, TheSamePcUnderAnotherIdIsMatchedByNameAndRustDeskId) {
    auto a = machine("a");
    a.add(pc1.first, pc1.second);
    // Typed in on the second machine too, before it ever signed in.
    auto b = machine("b");
    b.import({{"typed-on-b", pc1.first, pc1.second, std::nullopt, false}});
    b.start_session();
    EXPECT_EQ(identities(b.list()), (Pcs{pc1}));
    EXPECT_EQ(identities(account()), (Pcs{pc1}));

    // A machine that holds one PC twice keeps both copies in the account.
    b.import({{"second-copy", pc1.first, pc1.second, std::nullopt, false}});
    b.push();
    EXPECT_EQ(identities(account()), (Pcs{pc1, pc1}));
}

TEST_F(SyncMerge, RecordsASignInHasNeverSeenStayWhenItPushes) {
    auto a = machine("a");
    a.add(pc1.first, pc1.second);
    auto b = machine("b");
    b.push();
    EXPECT_EQ(identities(account()), (Pcs{pc1}));
    b.add(pc2.first, pc2.second);
    b.remove(b.list()[0].id);
    EXPECT_EQ(identities(account()), (Pcs{pc1}));
}

TEST_F(SyncMerge, ADeletedPcStaysDeletedUntilAMachineAddsItAgain) {
    auto a = machine("a");
    a.add(pc1.first, pc1.second);
    a.add(pc2.first, pc2.second);
    auto b = machine("b");
    b.start_session();

    a.remove(held(a, pc1).id);
    EXPECT_EQ(identities(account()), (Pcs{pc2}));
    // b has not heard of it: its copy stays on b and out of the account.
    b.start_session();
    EXPECT_EQ(identities(b.list()), (Pcs{pc1, pc2}));
    EXPECT_EQ(identities(account()), (Pcs{pc2}));

    // Signed in anew, b still holds the copy under the id its first sign-in pushed.
    b.sign_in_as(sign_in());
    b.start_session();
    EXPECT_EQ(identities(account()), (Pcs{pc2}));

    // Deleting the stale copy and adding the PC by hand brings it back, to every machine.
    b.remove(held(b, pc1).id);
    b.add(pc1.first, pc1.second);
    EXPECT_EQ(identities(account()), (Pcs{pc2, pc1}));
    a.start_session();
    EXPECT_EQ(identities(a.list()), (Pcs{pc2, pc1}));
}

TEST_F(SyncMerge, APcSentByAPullAndDeletedBeforeThePagePushedItBackStaysDeleted) {
    auto a = machine("a");
    a.add(pc1.first, pc1.second);
    auto b = machine("b");
    Api api(m_service);
    const auto pulled = pcs_of(api.pull(b.token()).body);
    ASSERT_EQ(identities(pulled), (Pcs{pc1}));

    a.remove(held(a, pc1).id);
    // The page added what it pulled under an id of its own; that push comes late.
    b.import({{"b-from-pull", pc1.first, pc1.second, std::nullopt, false}});
    b.push();
    EXPECT_EQ(identities(account()), Pcs{});
}

TEST_F(SyncMerge, TheLaterChangeOfAPcsSettingsWinsAndUnchangedCopiesDoNotUndoIt) {
    auto a = machine("a");
    a.add(pc1.first, pc1.second, "one");
    auto b = machine("b");
    b.start_session();
    auto edited = [](const SimulatedMachine& machine, std::optional<std::string> password,
                     bool auto_connect) {
        LocalPc pc = held(machine, pc1);
        pc.password = std::move(password);
        pc.auto_connect = auto_connect;
        return std::vector<LocalPc>{pc};
    };
    struct Step {
        SimulatedMachine* machine;
        std::optional<std::vector<LocalPc>> edit;
        std::optional<std::string> password;
        bool auto_connect;
    };
    const Step steps[] = {
        {&a, edited(a, "two", true), "two", true},
        {&b, std::nullopt, "two", true},
        // b left auto_connect as it last had it: only its password is b's change.
        {&b, edited(b, "three", false), "three", true},
        {&a, std::nullopt, "three", true},
        {&a, edited(a, std::nullopt, false), std::nullopt, false},
        {&b, std::nullopt, std::nullopt, false},
    };
    for (std::size_t index = 0; index < std::size(steps); ++index) {
        SCOPED_TRACE(index);
        const Step& step = steps[index];
        if (step.edit) {
            step.machine->import(*step.edit);
        }
        step.machine->start_session();
        const auto now = account();
        ASSERT_EQ(identities(now), (Pcs{pc1}));
        EXPECT_EQ(now[0].password, step.password);
        EXPECT_EQ(now[0].auto_connect, step.auto_connect);
    }
}

TEST_F(SyncMerge, ARenameReplacesThePcInTheAccount) {
    auto a = machine("a");
    a.add(pc1.first, pc1.second);
    auto b = machine("b");
    b.start_session();

    LocalPc renamed = held(a, pc1);
    renamed.name = pc3.first;
    a.import({renamed});
    a.start_session();
    const PcIdentity pc1_renamed{pc3.first, pc1.second};
    EXPECT_EQ(identities(account()), (Pcs{pc1_renamed}));

    // b keeps the old name locally and takes the new one in; the old one stays out.
    b.start_session();
    EXPECT_EQ(identities(b.list()), (Pcs{pc1, pc1_renamed}));
    EXPECT_EQ(identities(account()), (Pcs{pc1_renamed}));

    // Renaming that stale copy in turn makes a PC of its own.
    LocalPc other = held(b, pc1);
    other.rustdesk_id = pc2.second;
    b.import({other});
    b.start_session();
    a.start_session();
    const PcIdentity pc1_elsewhere{pc1.first, pc2.second};
    EXPECT_EQ(identities(account()), (Pcs{pc1_renamed, pc1_elsewhere}));
    EXPECT_EQ(identities(a.list()), (Pcs{pc1_renamed, pc1_elsewhere}));
}

TEST_F(SyncMerge, APullNeverShowsAnIdThatTheSignInUsesForAnotherPc) {
    auto a = machine("a");
    a.import({{"imported-1", pc1.first, pc1.second, std::nullopt, false}});
    a.start_session();
    auto b = machine("b");
    b.import({{"imported-1", pc2.first, pc2.second, std::nullopt, false}});
    b.start_session();
    a.start_session();
    EXPECT_EQ(identities(a.list()), (Pcs{pc1, pc2}));
    EXPECT_EQ(identities(b.list()), (Pcs{pc2, pc1}));
    EXPECT_EQ(identities(account()), (Pcs{pc1, pc2}));
    // A sign-in that holds neither sees each PC under an id of its own.
    const auto seen = account();
    EXPECT_NE(seen[0].id, seen[1].id);
}

TEST_F(SyncMerge, ExpiredSignInsTakeWhatTheyKnewAndUnreachableDeletedPcsWithThem) {
    // A fresh service with short sign-ins; the fixture's own is not used here.
    RunningService service([](auto& options) { options.token_lifetime = std::chrono::hours(1); });
    Api api(service);
    const std::string first = api.new_account("lee");
    auto numbered = [](std::string name) {
        return [name, count = 0]() mutable { return name + "-" + std::to_string(++count); };
    };
    SimulatedMachine a(service, first, numbered("a"));
    SimulatedMachine b(service, api.sign_in("lee", "pass1234").body["token"], numbered("b"));
    a.add(pc1.first, pc1.second);
    b.start_session();

    service.clock().advance(std::chrono::minutes(30));
    a.sign_in_as(api.sign_in("lee", "pass1234").body["token"]);
    a.start_session();
    a.remove(a.list()[0].id);
    const auto& database = service.options();
    // Kept deleted for b and for a's first sign-in, which both pushed it.
    EXPECT_EQ(count_rows(database, "records"), 1);

    service.clock().advance(std::chrono::minutes(31));
    ASSERT_EQ(api.sign_in("lee", "pass1234").status, 200);
    EXPECT_EQ(count_rows(database, "sign_ins"), 2);
    EXPECT_EQ(count_rows(database, "records"), 0);
    EXPECT_EQ(count_rows(database, "links"), 0);
}

class SyncMergeCap : public SyncMerge {
  protected:
    SyncMergeCap() : SyncMerge([](auto& options) { options.max_connections = 3; }) {}
};

TEST_F(SyncMergeCap, AMergeThatWouldPassTheCapIsRefusedAndChangesNothing) {
    auto a = machine("a");
    a.add(pc1.first, pc1.second);
    a.add(pc2.first, pc2.second);
    auto b = machine("b");
    b.import({{"b-1", "other 1", "1", std::nullopt, false},
              {"b-2", "other 2", "2", std::nullopt, false}});
    Api api(m_service);
    const auto refused = api.push(b.token(), halvorin::account::testing::json_of(b.list()));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body["error"], "PC는 한 계정에 최대 3대까지 저장할 수 있습니다");
    EXPECT_EQ(identities(account()), (Pcs{pc1, pc2}));

    // Without adding to their number, a push may still change an account already at the cap.
    a.add(pc3.first, pc3.second);
    LocalPc changed = held(a, pc3);
    changed.password = "new";
    a.import({changed});
    a.push();
    EXPECT_EQ(account()[2].password, "new");
}

// While one machine switches its list between two versions, every pull must show one of them
// whole: 60 PCs with one setting, or those 60 with another setting and 20 more.
TEST_F(SyncMerge, ConcurrentPullsNeverSeeHalfAPush) {
    auto version = [](int round) {
        const bool odd = round % 2 != 0;
        std::vector<LocalPc> pcs;
        for (int index = 0; index < (odd ? 80 : 60); ++index) {
            // The extra 20 are new PCs each time: the page deletes a PC for good.
            const std::string number = index < 60
                                           ? std::to_string(index)
                                           : std::to_string(round) + "." + std::to_string(index);
            pcs.push_back({"w-" + number, "PC " + number, number, odd ? "odd" : "even", odd});
        }
        return pcs;
    };
    auto whole = [](const std::vector<LocalPc>& pcs) {
        const bool odd = pcs.size() == 80;
        if (!odd && pcs.size() != 60) {
            return false;
        }
        return std::all_of(pcs.begin(), pcs.end(), [odd](const LocalPc& pc) {
            return pc.password == (odd ? "odd" : "even") && pc.auto_connect == odd;
        });
    };
    const std::string writer = sign_in();
    Api api(m_service);
    ASSERT_EQ(api.push(writer, halvorin::account::testing::json_of(version(0))).status, 200);

    std::atomic<bool> done = false;
    std::atomic<int> torn = 0;
    std::atomic<int> pulls = 0;
    std::vector<std::thread> readers;
    for (const std::string& token : {writer, sign_in(), sign_in()}) {
        readers.emplace_back([&, token] {
            Api reader(m_service);
            while (!done) {
                const auto reply = reader.pull(token);
                ++pulls;
                if (reply.status != 200 || !whole(pcs_of(reply.body))) {
                    ++torn;
                }
            }
        });
    }
    for (int round = 1; round <= 40; ++round) {
        EXPECT_EQ(api.push(writer, halvorin::account::testing::json_of(version(round))).status,
                  200);
    }
    done = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(torn, 0);
    EXPECT_GT(pulls, 0);
    EXPECT_TRUE(whole(account()));
}

TEST_F(SyncMerge, ConcurrentPushesFromManyMachinesLoseNothing) {
    std::vector<SimulatedMachine> machines;
    for (const char* name : {"a", "b", "c", "d"}) {
        machines.push_back(machine(name));
    }
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < machines.size(); ++index) {
        threads.emplace_back([&, index] {
            for (int pc = 0; pc < 15; ++pc) {
                const std::string name = "PC " + std::to_string(index) + "." + std::to_string(pc);
                machines[index].add(name, name);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const auto pcs = identities(account());
    EXPECT_EQ(pcs.size(), 60u);
    EXPECT_EQ(std::set<PcIdentity>(pcs.begin(), pcs.end()).size(), 60u);
    for (SimulatedMachine& machine : machines) {
        machine.start_session();
        EXPECT_EQ(machine.list().size(), 60u);
    }
}

} // namespace
