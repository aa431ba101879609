/*
 * Plays the page's side of the sync against a running service. m_list is the local state and
 * m_token decides whether anything is sent: push and pull return at once without one, and a 401
 * clears it. start_session chains push, pull and push, while add and remove change the list first
 * and then push it whole. pcs_of and json_of translate between lists and the API's JSON.
 */
#include "support/simulated_machine.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <unordered_set>

namespace halvorin::account::testing {

SimulatedMachine::SimulatedMachine(const RunningService& service, std::string token,
                                   std::function<std::string()> new_id, std::string machine)
    : m_api(service), m_token(std::move(token)), m_new_id(std::move(new_id)),
      m_machine(std::move(machine)) {}

void SimulatedMachine::sign_in(const std::string& username, const std::string& password) {
    const Reply reply = m_machine.empty() ? m_api.sign_in(username, password)
                                          : m_api.sign_in_on(m_machine, username, password);
    // ASSERT_EQ leaves the method on a refusal, so the old token stays and no session starts.
    ASSERT_EQ(reply.status, 200) << reply.body;
    m_token = reply.body.value("token", "");
    start_session();
}

void SimulatedMachine::sign_out() {
    if (signed_in()) {
        // An expired token is refused; the page signs out all the same.
        const int status = m_api.call("POST", "/auth/logout", m_token).status;
        EXPECT_TRUE(status == 200 || status == 401) << status;
        m_token.clear();
    }
}

std::string SimulatedMachine::add(const std::string& name, const std::string& rustdesk_id,
                                  std::optional<std::string> password, bool auto_connect,
                                  std::optional<std::vector<std::string>> tags) {
    add_locally(LocalPc{"", name, rustdesk_id, std::move(password), auto_connect, std::move(tags)});
    const std::string id = m_list.back().id;
    push();
    return id;
}

void SimulatedMachine::add_locally(LocalPc pc) {
    pc.id = m_new_id();
    m_list.push_back(std::move(pc));
}

void SimulatedMachine::remove(const std::string& id) {
    std::erase_if(m_list, [&](const LocalPc& pc) { return pc.id == id; });
    push();
}

// A replaced record keeps its place in the list, and imported records keep their ids, unlike those
// from add_locally. Importing a changed copy under the same id thus edits a PC.
void SimulatedMachine::import(const std::vector<LocalPc>& records) {
    for (const LocalPc& record : records) {
        const auto found = std::find_if(m_list.begin(), m_list.end(),
                                        [&](const LocalPc& pc) { return pc.id == record.id; });
        if (found != m_list.end()) {
            *found = record;
        } else {
            m_list.push_back(record);
        }
    }
}

void SimulatedMachine::start_session() {
    if (!signed_in()) {
        return;
    }
    if (!m_list.empty()) {
        push();
    }
    // If the push met a 401, the token is gone and this does nothing.
    pull();
}

void SimulatedMachine::push() {
    if (!signed_in()) {
        return;
    }
    // The tags are settled on a copy, so m_list stays as it is. With m_tags set, a PC without tags
    // is sent with an empty array; otherwise the key is left out.
    std::vector<LocalPc> sent = m_list;
    for (LocalPc& pc : sent) {
        if (m_tags) {
            pc.tags = pc.tags.value_or(std::vector<std::string>{});
        } else {
            pc.tags.reset();
        }
    }
    const Reply reply = m_api.push(m_token, json_of(sent));
    if (reply.status == 401) {
        m_token.clear();
        return;
    }
    EXPECT_EQ(reply.status, 200) << reply.body;
    if (reply.status == 200 && on_pushed) {
        on_pushed(m_list);
    }
}

void SimulatedMachine::pull() {
    if (!signed_in()) {
        return;
    }
    // The ids held before the pull. With b-own in the list, a reply of b-own and one unknown
    // record skips the first and adds the second under the next id from m_new_id, say b-1.
    std::unordered_set<std::string> held;
    for (const LocalPc& pc : m_list) {
        held.insert(pc.id);
    }
    const Reply reply = m_api.pull(m_token);
    if (reply.status == 401) {
        m_token.clear();
        return;
    }
    ASSERT_EQ(reply.status, 200) << reply.body;
    for (LocalPc pulled : pcs_of(reply.body)) {
        if (held.contains(pulled.id)) {
            continue;
        }
        // An empty password is held as none, so the push below sends null for it.
        if (pulled.password && pulled.password->empty()) {
            pulled.password.reset();
        }
        if (m_tags) {
            pulled.tags = pulled.tags.value_or(std::vector<std::string>{});
        } else {
            pulled.tags.reset();
        }
        add_locally(std::move(pulled));
        if (on_pulled) {
            on_pulled(m_list.back());
        }
    }
    // Runs even when nothing was added; added records go out here under their new ids for the
    // first time.
    push();
}

std::vector<LocalPc> pcs_of(const nlohmann::json& reply) {
    std::vector<LocalPc> pcs;
    for (const nlohmann::json& record : reply) {
        LocalPc pc{record.at("id"), record.at("name"), record.at("rustdesk_id"), std::nullopt,
                   record.at("auto_connect")};
        // at throws on a missing key, so password must be present even when null, while tags may
        // be absent.
        if (record.at("password").is_string()) {
            pc.password = record.at("password").get<std::string>();
        }
        if (record.contains("tags")) {
            pc.tags = record.at("tags").get<std::vector<std::string>>();
        }
        pcs.push_back(std::move(pc));
    }
    return pcs;
}

nlohmann::json json_of(const std::vector<LocalPc>& pcs) {
    nlohmann::json array = nlohmann::json::array();
    for (const LocalPc& pc : pcs) {
        array.push_back({{"id", pc.id},
                         {"name", pc.name},
                         {"rustdesk_id", pc.rustdesk_id},
                         {"password", pc.password ? nlohmann::json(*pc.password) : nullptr},
                         {"auto_connect", pc.auto_connect}});
        // No tags leaves the key out, while an empty list is sent as []; pcs_of keeps the same
        // difference.
        if (pc.tags) {
            array.back()["tags"] = *pc.tags;
        }
    }
    return array;
}

} // namespace halvorin::account::testing
