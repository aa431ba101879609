// Several machines follow the page's steps literally against the real service, through random
// adds, deletes, edits (in the edit dialog, which pushes, or through export and import, which
// does not), sign-outs, sign-ins, tokens that expire and session starts; then every machine
// signs in if it is signed out and starts a session twice more. The account must then hold
// every PC that some machine added and none deleted, each once, every machine every PC of the
// account, once, and each PC the password and auto_connect of the last push that changed
// them, and the tags that the pushes' changes tag by tag leave: a push changes a field, or a
// tag's presence or spelling, only where its machine changed it since it last pushed it or was
// sent it. With four machines, the fourth runs a page from before tags, which sends none and
// adds pulled PCs without them.
//
// Each seed is a test of its own. HALVORIN_SYNC_SEED=N runs seed N alone; HALVORIN_SYNC_SEEDS=N
// runs seeds 1 to N (16 by default).
#include "support/simulated_machine.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iomanip>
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
constexpr auto token_lifetime = std::chrono::hours(1);

// The fields that a push may change, as the tests compare them.
struct Fields {
    std::optional<std::string> password;
    bool auto_connect = false;
    std::vector<std::string> tags;
};

Fields fields_of(const LocalPc& pc) {
    return Fields{pc.password, pc.auto_connect, pc.tags.value_or(std::vector<std::string>{})};
}

// Tags as the operators type them, some in two cases: each key is one tag.
const std::vector<std::string> tag_pool = {"매장", "본사", "창고", "POS",
                                           "pos",  "VIP",  "Vip",  "야간 근무"};

std::string key_of(const std::string& tag) {
    std::string key = tag;
    for (char& c : key) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

const std::string* find_tag(const std::vector<std::string>& tags, const std::string& tag) {
    for (const std::string& held : tags) {
        if (key_of(held) == key_of(tag)) {
            return &held;
        }
    }
    return nullptr;
}

// The account's tags after a push, from the machine's side: each tag it added, removed or
// respelled since its base is added at the end (within 20), removed or respelled; the rest
// stays as the account has it.
std::vector<std::string> tags_after(const std::vector<std::string>& account,
                                    const std::vector<std::string>& base,
                                    const std::vector<std::string>& pushed) {
    const auto changed = [&](const std::string& tag) {
        const std::string* seen = find_tag(base, tag);
        return seen == nullptr || *seen != tag;
    };
    std::vector<std::string> after;
    for (const std::string& tag : account) {
        const std::string* now = find_tag(pushed, tag);
        if (now == nullptr) {
            if (find_tag(base, tag) == nullptr) {
                after.push_back(tag);
            }
        } else {
            after.push_back(changed(*now) ? *now : tag);
        }
    }
    for (const std::string& tag : pushed) {
        if (after.size() < 20 && find_tag(after, tag) == nullptr && changed(tag)) {
            after.push_back(tag);
        }
    }
    return after;
}

std::string shown(const std::vector<std::string>& tags) {
    std::string text = "[";
    for (const std::string& tag : tags) {
        text += (text.size() > 1 ? "," : "") + tag;
    }
    return text + "]";
}

// The machines of one account, and what the operators did: every PC ever added, and every PC
// deleted (a rename deletes the old name and adds the new one), and what the account should
// hold of each PC's fields.
class World {
  public:
    explicit World(std::uint64_t seed)
        : m_service([](auto& options) { options.token_lifetime = token_lifetime; }),
          m_random(seed) {
        Api api(m_service);
        api.new_account("operator", "pass1234");
        const std::size_t machines = 3 + seed % 2;
        m_bases.resize(machines);
        for (std::size_t index = 0; index < machines; ++index) {
            m_machines.emplace_back(
                m_service, "", [this] { return new_id(); }, machine_id(index));
            if (index == 3) {
                m_machines.back().without_tags();
            }
        }
        for (std::size_t index = 0; index < machines; ++index) {
            SimulatedMachine& machine = m_machines[index];
            machine.on_pushed = [this, index](const std::vector<LocalPc>& list) {
                pushed(index, list);
            };
            machine.on_pulled = [this, index](const LocalPc& pc) {
                m_bases[index][identity_of(pc)] = fields_of(pc);
            };
            machine.sign_in("operator", "pass1234");
        }
    }

    void step() {
        const std::size_t machine = pick(m_machines.size());
        SimulatedMachine& on = m_machines[machine];
        const std::size_t roll = pick(100);
        // Signed out, the page pushes nothing first at its next session start when its list
        // is empty, so the last PC deleted meanwhile would come back: the page's affair.
        const bool may_delete = on.signed_in() || on.list().size() > 1;
        if (roll < 22 || on.list().empty() || (roll < 35 && !may_delete)) {
            const PcIdentity pc = fresh_pc();
            std::optional<std::vector<std::string>> tags;
            if (on.sends_tags()) {
                tags = std::vector<std::string>{};
                for (std::size_t count = pick(3); count > 0; --count) {
                    add_tag(*tags);
                }
            }
            note(machine, "adds " + name(pc) + (tags ? " " + shown(*tags) : ""));
            on.add(pc.first, pc.second, password(), pick(2) == 0, tags);
            m_added.insert(pc);
        } else if (roll < 35) {
            const LocalPc gone = any_pc(on);
            note(machine, "deletes " + name(identity_of(gone)));
            on.remove(gone.id);
            m_deleted.insert(identity_of(gone));
        } else if (roll < 55) {
            edit(machine);
        } else if (roll < 60) {
            import_hand_written(machine);
        } else if (roll < 65 && on.signed_in()) {
            note(machine, "signs out");
            on.sign_out();
        } else if (roll < 70) {
            const auto minutes = std::chrono::minutes(20 + pick(50));
            note(machine, "waits " + std::to_string(minutes.count()) + " minutes");
            m_service.clock().advance(minutes);
        } else if (!on.signed_in()) {
            note(machine, "signs in");
            on.sign_in("operator", "pass1234");
        } else {
            note(machine, "starts a session");
            on.start_session();
        }
    }

    void settle() {
        for (int round = 0; round < 2; ++round) {
            for (std::size_t machine = 0; machine < m_machines.size(); ++machine) {
                SimulatedMachine& on = m_machines[machine];
                if (on.signed_in()) {
                    note(machine, "starts a session with no changes");
                    on.start_session();
                }
                if (!on.signed_in()) {
                    note(machine, "signs in with no changes");
                    on.sign_in("operator", "pass1234");
                }
            }
        }
    }

    void check() {
        std::set<PcIdentity> expected;
        std::set_difference(m_added.begin(), m_added.end(), m_deleted.begin(), m_deleted.end(),
                            std::inserter(expected, expected.end()));
        Api api(m_service);
        const auto pulled = api.pull(api.sign_in("operator", "pass1234").body["token"]);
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
        for (const LocalPc& pc : pcs_of(pulled.body)) {
            const auto wanted = m_fields.find(identity_of(pc));
            if (wanted == m_fields.end()) {
                continue;
            }
            EXPECT_EQ(pc.password, wanted->second.password) << name(identity_of(pc));
            EXPECT_EQ(pc.auto_connect, wanted->second.auto_connect) << name(identity_of(pc));
            EXPECT_EQ(shown(pc.tags.value_or(std::vector<std::string>{})),
                      shown(wanted->second.tags))
                << name(identity_of(pc));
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
    // The stated rule, from the machines' side: a push sets a field of a live PC where the
    // machine's value differs from what it last pushed or was sent; a PC new to the account
    // comes with the values pushed.
    void pushed(std::size_t machine, const std::vector<LocalPc>& list) {
        const bool tags = m_machines[machine].sends_tags();
        for (const LocalPc& pc : list) {
            const PcIdentity identity = identity_of(pc);
            if (m_deleted.contains(identity)) {
                continue;
            }
            auto& base = m_bases[machine];
            const auto known = m_fields.find(identity);
            const auto seen = base.find(identity);
            if (known == m_fields.end()) {
                m_fields[identity] = fields_of(pc);
            } else if (seen != base.end()) {
                if (pc.password != seen->second.password) {
                    known->second.password = pc.password;
                }
                if (pc.auto_connect != seen->second.auto_connect) {
                    known->second.auto_connect = pc.auto_connect;
                }
                if (tags) {
                    known->second.tags =
                        tags_after(known->second.tags, seen->second.tags, fields_of(pc).tags);
                }
            }
            base[identity] = fields_of(pc);
        }
    }

    std::size_t pick(std::size_t below) {
        return std::uniform_int_distribution<std::size_t>(0, below - 1)(m_random);
    }

    // What the machines' back ends make, from the seed, so that a run can be repeated.
    std::string new_id() {
        std::ostringstream id;
        id << std::hex << m_random() << '-' << m_random();
        return id.str();
    }

    static std::string machine_id(std::size_t index) {
        std::ostringstream id;
        id << "00000000-0000-4000-8000-" << std::setw(12) << std::setfill('0') << index + 1;
        return id.str();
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

    // The operator changes one PC in the edit dialog, which pushes at once, or in an exported
    // file imported again, which pushes nothing.
    void edit(std::size_t machine) {
        // Mostly the fields that merge one by one, so that machines often cross their edits;
        // tags of the few PCs that every machine holds longest.
        const std::size_t what = pick(10);
        const bool tags = what >= 5 && m_machines[machine].sends_tags();
        const auto& list = m_machines[machine].list();
        LocalPc pc =
            tags ? list[pick(std::min<std::size_t>(list.size(), 3))] : any_pc(m_machines[machine]);
        const PcIdentity before = identity_of(pc);
        if (tags) {
            edit_tags(pc);
        } else {
            switch (what) {
            case 0:
                pc.name = fresh_pc().first;
                break;
            case 1:
                pc.rustdesk_id = fresh_pc().second;
                break;
            case 2:
            case 3:
                pc.password = password();
                break;
            default:
                pc.auto_connect = !pc.auto_connect;
                break;
            }
        }
        const bool in_dialog = pick(2) == 0;
        note(machine, std::string(in_dialog ? "edits " : "imports an edit of ") + name(before) +
                          " into " + name(identity_of(pc)) + " " + pc.password.value_or("(none)") +
                          (pc.auto_connect ? " auto" : "") +
                          (pc.tags ? " " + shown(*pc.tags) : ""));
        if (identity_of(pc) != before) {
            m_deleted.insert(before);
            m_added.insert(identity_of(pc));
        }
        m_machines[machine].import({pc});
        if (in_dialog) {
            m_machines[machine].push();
        }
    }

    // One tag added, removed or respelled in another case, as the tag field of the dialog does.
    void edit_tags(LocalPc& pc) {
        std::vector<std::string> tags = pc.tags.value_or(std::vector<std::string>{});
        const std::size_t what = tags.empty() ? 0 : pick(3);
        if (what == 0) {
            add_tag(tags);
        } else if (what == 1) {
            tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(pick(tags.size())));
        } else {
            std::string& tag = tags[pick(tags.size())];
            for (const std::string& other : tag_pool) {
                if (key_of(other) == key_of(tag) && other != tag) {
                    tag = other;
                    break;
                }
            }
        }
        pc.tags = std::move(tags);
    }

    void add_tag(std::vector<std::string>& tags) {
        const std::string& tag = tag_pool[pick(tag_pool.size())];
        if (find_tag(tags, tag) == nullptr) {
            tags.push_back(tag);
        }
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
    // Per machine, what it last pushed or was sent of each PC's fields.
    std::vector<std::map<PcIdentity, Fields>> m_bases;
    std::map<PcIdentity, Fields> m_fields;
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
