#pragma once

#include "core/result.h"
#include "crypto/secret_box.h"
#include "domain/connection.h"
#include "store/store.h"

#include <vector>

namespace halvorin::account {

// Each account's list of remote PCs; the PCs' passwords are sealed before they reach the store.
class ConnectionLists {
  public:
    ConnectionLists(Store& store, const SecretBox& box, ListLimits limits)
        : m_store(store), m_box(box), m_limits(limits) {}

    Result<std::vector<Connection>> pull(AccountId account);
    // Replaces the whole list; a list that breaks a rule changes nothing.
    Result<void> push(AccountId account, const std::vector<Connection>& list);

    const ListLimits& limits() const { return m_limits; }

  private:
    Store& m_store;
    const SecretBox& m_box;
    ListLimits m_limits;
};

// Checks the caps and that no two PCs share an id; texts name the element, as in
// "connections[2].name".
Result<void> check_list(const std::vector<Connection>& list, const ListLimits& limits);

} // namespace halvorin::account
