#pragma once

#include "support/running_service.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace halvorin::account::testing {

// One saved PC of a machine's local list.
struct LocalPc {
    std::string id;
    std::string name;
    std::string rustdesk_id;
    std::optional<std::string> password;
    bool auto_connect = false;
    // Absent where a page from before tags sends none, or a pull answered none.
    std::optional<std::vector<std::string>> tags = std::nullopt;
};

// What the tests compare PCs by.
using PcIdentity = std::pair<std::string, std::string>;

inline PcIdentity identity_of(const LocalPc& pc) {
    return {pc.name, pc.rustdesk_id};
}

// A machine running the program's page against the service: a local list in the order PCs
// joined it, and the page's own steps for the account: a push of the whole list after every
// add and delete, and at a session start a push (unless the list is empty), then a pull that
// adds every pulled record whose id it does not hold under a new id, then a push. A 401 to any
// of them signs the page out; signed out, it changes its list without sending anything.
class SimulatedMachine {
  public:
    // new_id gives the ids that the machine's back end makes for added records; machine is the
    // id its page sends with each sign-in, or empty for none.
    SimulatedMachine(const RunningService& service, std::string token,
                     std::function<std::string()> new_id, std::string machine = "");

    // A page from before tags: it adds pulled PCs without them and pushes none.
    void without_tags() { m_tags = false; }
    bool sends_tags() const { return m_tags; }

    const std::vector<LocalPc>& list() const { return m_list; }
    const std::string& token() const { return m_token; }
    const std::string& machine() const { return m_machine; }
    bool signed_in() const { return !m_token.empty(); }

    // A sign-in on this machine: the page forgets nothing of its list.
    void sign_in_as(std::string token) { m_token = std::move(token); }
    // Signs in as the page does, with its machine id, and starts the session.
    void sign_in(const std::string& username, const std::string& password);
    // "로그아웃": the token is revoked and forgotten.
    void sign_out();

    // Called with the list of each push that the service took, and with each PC that a pull
    // added, as the machine then holds it.
    std::function<void(const std::vector<LocalPc>&)> on_pushed;
    std::function<void(const LocalPc&)> on_pulled;

    // Returns the new record's id.
    std::string add(const std::string& name, const std::string& rustdesk_id,
                    std::optional<std::string> password = std::nullopt, bool auto_connect = false,
                    std::optional<std::vector<std::string>> tags = std::nullopt);
    void remove(const std::string& id);
    // An import adds or replaces records by id and pushes nothing.
    void import(const std::vector<LocalPc>& records);
    void start_session();

    void push();
    void pull();

  private:
    void add_locally(LocalPc pc);

    Api m_api;
    std::string m_token;
    std::function<std::string()> m_new_id;
    std::string m_machine;
    std::vector<LocalPc> m_list;
    bool m_tags = true;
};

// The PCs of a pull's reply.
std::vector<LocalPc> pcs_of(const nlohmann::json& reply);
nlohmann::json json_of(const std::vector<LocalPc>& pcs);

} // namespace halvorin::account::testing
