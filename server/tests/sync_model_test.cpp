// Several machines follow the page's steps literally against the real service, through random
// adds, deletes, edits through export and import, sign-ins and session starts; then every
// machine starts a session twice more. The account must then hold every PC that some machine
// added and none deleted, each once, and every machine every PC of the account, once.
//
// Each seed is a test of its own. HALVORIN_SYNC_SEED=N runs seed N alone; HALVORIN_SYNC_SEEDS=N
// runs seeds 1 to N (16 by default).
#include "support/simulated_machine.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace {

using halvorin::account::testing::Api;
using halvorin::account::testing::identity_of;
using halvorin::account::testing::LocalPc;
using halvorin::account::testing::PcIdentity;
using halvorin::account::testing::pcs_of;
using halvorin::account::testing::RunningService;
using halvorin::account::testing::SimulatedMachine;

constexpr int steps_per_seed = 60;

// The machines of one account, and what the operators did: every PC ever added, and every PC
// deleted (a rename deletes the old name and adds the new one).
class World {
  public:
    explicit World(std::uint64_t seed) : m_random(seed) {
        Api api(m_service);
        const std::string first = api.new_account("operator", "pass1234");
        const std::size_t machines = 3 + seed % 2;
        for (std::size_t index = 0; index < machines; ++index) {
            m_machines.emplace_back(m_service, index == 0 ? first : sign_in(),
                                    [this] { return new_id(); });
        }
        m_unpushed.assign(machines, false);
    }

    void step() {
        const std::size_t machine = pick(m_machines.size());
        SimulatedMachine& on = m_machines[machine];
        const std::size_t roll = pick(100);
        if (roll < 25 || on.list().empty()) {
            const PcIdentity pc = fresh_pc();
            note(machine, "adds " + name(pc));
            on.add(pc.first, pc.second, password(), pick(2) == 0);
            m_added.insert(pc);
            m_unpushed[machine] = false;
        } else if (roll < 40) {
            const LocalPc gone = any_pc(on);
            note(machine, "deletes " + name(identity_of(gone)));
            on.remove(gone.id);
            m_deleted.insert(identity_of(gone));
            m_unpushed[machine] = false;
        } else if (roll < 60) {
            edit_through_export(machine);
        } else if (roll < 66) {
            import_hand_written(machine);
        } else if (roll < 71 && !m_unpushed[machine]) {
            // Only once its edits have reached the account: a new sign-in cannot tell a PC
            // renamed on this machine from another PC that happens to share its id.
            note(machine, "signs out and in again");
            on.sign_in_as(sign_in());
            on.start_session();
        } else {
            note(machine, "starts a session");
            on.start_session();
            m_unpushed[machine] = false;
        }
    }

    void settle() {
        for (int round = 0; round < 2; ++round) {
            for (std::size_t machine = 0; machine < m_machines.size(); ++machine) {
                note(machine, "starts a session with no changes");
                m_machines[machine].start_session();
            }
        }
    }

    void check() {
        std::set<PcIdentity> expected;
        std::set_difference(m_added.begin(), m_added.end(), m_deleted.begin(), m_deleted.end(),
                            std::inserter(expected, expected.end()));
        Api api(m_service);
        const auto pulled = api.pull(sign_in());
        ASSERT_EQ(pulled.status, 200);
        const auto account = count(pcs_of(pulled.body));
        for (const auto& [pc, times] : account) {
            EXPECT_TRUE(expected.contains(pc))
                << name(pc) << " is in the account"
                << (m_deleted.contains(pc) ? " after its deletion" : " but was never added");
            EXPECT_EQ(times, 1) << name(pc) << " is in the account " << times << " times";
        }
        for (const PcIdentity& pc : expected) {
            EXPECT_TRUE(account.contains(pc)) << name(pc) << " is missing from the account";
        }
        for (std::size_t machine = 0; machine < m_machines.size(); ++machine) {
            const auto held = count(m_machines[machine].list());
            for (const auto& [pc, times] : held) {
                EXPECT_EQ(times, 1)
                    << "machine " << machine << " holds " << name(pc) << " " << times << " times";
            }
            for (const auto& [pc, times] : account) {
                EXPECT_TRUE(held.contains(pc))
                    << "machine " << machine << " lacks " << name(pc) << " of the account";
            }
        }
    }

    std::string log() const { return m_log.str(); }

  private:
    std::size_t pick(std::size_t below) {
        return std::uniform_int_distribution<std::size_t>(0, below - 1)(m_random);
    }

    // What the machines' back ends make, from the seed, so that a run can be repeated.
    std::string new_id() {
        std::ostringstream id;
        id << std::hex << m_random() << '-' << m_random();
        return id.str();
    }

    std::string sign_in() {
        Api api(m_service);
        const auto reply = api.sign_in("operator", "pass1234");
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.body.value("token", "");
    }

    // Names and RustDesk IDs are never used twice, so a deleted PC never comes back by chance.
    PcIdentity fresh_pc() {
        ++m_pcs;
        return {"PC " + std::to_string(m_pcs), std::to_string(100000 + m_pcs * 7)};
    }

    std::optional<std::string> password() {
        switch (pick(3)) {
        case 0:
            return std::nullopt;
        case 1:
            return "";
        default:
            return "pw" + std::to_string(pick(1000));
        }
    }

    LocalPc any_pc(const SimulatedMachine& machine) {
        return machine.list()[pick(machine.list().size())];
    }

    // The operator exports the list, changes one PC in the file and imports it again.
    void edit_through_export(std::size_t machine) {
        LocalPc pc = any_pc(m_machines[machine]);
        const PcIdentity before = identity_of(pc);
        switch (pick(4)) {
        case 0:
            pc.name = fresh_pc().first;
            break;
        case 1:
            pc.rustdesk_id = fresh_pc().second;
            break;
        case 2:
            pc.password = password();
            break;
        default:
            pc.auto_connect = !pc.auto_connect;
            break;
        }
        note(machine, "edits " + name(before) + " into " + name(identity_of(pc)));
        if (identity_of(pc) != before) {
            m_deleted.insert(before);
            m_added.insert(identity_of(pc));
        }
        m_machines[machine].import({pc});
        m_unpushed[machine] = true;
    }

    // A file written by hand: ids such as "imported-2" also occur on other machines for other
    // PCs, and replace a record of this machine that has the same id.
    void import_hand_written(std::size_t machine) {
        const PcIdentity pc = fresh_pc();
        const std::string id = "imported-" + std::to_string(pick(3));
        note(machine, "imports " + name(pc) + " as " + id);
        for (const LocalPc& held : m_machines[machine].list()) {
            if (held.id == id) {
                m_deleted.insert(identity_of(held));
            }
        }
        m_added.insert(pc);
        m_machines[machine].import({LocalPc{id, pc.first, pc.second, password(), false}});
        m_unpushed[machine] = true;
    }

    template <typename Pcs>
    static std::map<PcIdentity, int> count(const Pcs& pcs) {
        std::map<PcIdentity, int> counted;
        for (const LocalPc& pc : pcs) {
            ++counted[identity_of(pc)];
        }
        return counted;
    }

    static std::string name(const PcIdentity& pc) { return pc.first + " / " + pc.second; }

    void note(std::size_t machine, const std::string& what) {
        m_log << "  machine " << machine << " " << what << "\n";
    }

    RunningService m_service;
    std::mt19937_64 m_random;
    std::vector<SimulatedMachine> m_machines;
    // Whether a machine holds imported changes that no push has carried yet.
    std::vector<bool> m_unpushed;
    std::set<PcIdentity> m_added;
    std::set<PcIdentity> m_deleted;
    int m_pcs = 0;
    std::ostringstream m_log;
};

std::vector<std::uint64_t> seeds() {
    if (const char* one = std::getenv("HALVORIN_SYNC_SEED")) {
        return {std::stoull(one)};
    }
    const char* many = std::getenv("HALVORIN_SYNC_SEEDS");
    const std::uint64_t count = many != nullptr ? std::stoull(many) : 16;
    std::vector<std::uint64_t> all;
    for (std::uint64_t seed = 1; seed <= count; ++seed) {
        all.push_back(seed);
    }
    return all;
}

class SyncModel : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(SyncModel, MachinesFollowingThePageConverge) {
    const std::uint64_t seed = GetParam();
    World world(seed);
    for (int step = 0; step < steps_per_seed && !HasFailure(); ++step) {
        world.step();
    }
    if (!HasFailure()) {
        world.settle();
        world.check();
    }
    if (HasFailure()) {
        ADD_FAILURE() << "seed " << seed << " fails; HALVORIN_SYNC_SEED=" << seed
                      << " runs it alone. Its steps:\n"
                      << world.log();
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncModel, ::testing::ValuesIn(seeds()),
                         [](const auto& info) { return "seed_" + std::to_string(info.param); });

} // namespace
