#pragma once

#include "core/result.h"
#include "crypto/content_digest.h"
#include "crypto/secret_box.h"
#include "domain/connection.h"
#include "domain/push_merge.h"
#include "store/store.h"

#include <optional>
#include <string_view>
#include <vector>

namespace halvorin::account {

// Each account's list of remote PCs, merged from the pushes of every sign-in; the PCs'
// passwords are sealed before they reach the store.
class ConnectionLists {
  public:
    ConnectionLists(Store& store, const SecretBox& box, const ContentDigester& digester,
                    ListLimits limits)
        : m_store(store), m_box(box), m_digester(digester), m_limits(limits) {}

    // The account's live PCs, each under the id this sign-in knows it by where it knows one.
    // A pull whose answer is sent remembers what it sent; a look (HEAD) changes nothing.
    enum class Use { Send, Look };
    Result<std::vector<Connection>> pull(const SignIn& sign_in, Use use = Use::Send);

    // The page sends its whole list again and again. A push whose body is that of the
    // sign-in's last push that changed something would change nothing: the sign-in's links
    // are still those that push left. Answers how many PCs that push held, if it is one.
    Result<std::optional<std::size_t>> repeated_push(const SignIn& sign_in, std::string_view body);
    // Merges this sign-in's whole list, decoded from body, into the account's, in one
    // transaction; a list that breaks a rule changes nothing. Answers whether anything changed.
    Result<bool> push(const SignIn& sign_in, std::vector<Connection> list, std::string_view body);

    const ListLimits& limits() const { return m_limits; }

  private:
    Result<std::vector<SentRecord>> sent_records(const std::vector<AccountRecord>& records,
                                                 const std::vector<RecordKey>& keys) const;
    Result<ListChanges> merge_in(ListTransaction& transaction,
                                 std::vector<PushedConnection>& pushed) const;

    Store& m_store;
    const SecretBox& m_box;
    const ContentDigester& m_digester;
    ListLimits m_limits;
};

// Checks the caps and that no two PCs share an id; texts name the element, as in
// "connections[2].name".
Result<void> check_list(const std::vector<Connection>& list, const ListLimits& limits);

} // namespace halvorin::account
