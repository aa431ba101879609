#pragma once

#include "store/records.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace halvorin::account {

// The encoded list reply of recent pulls, one per sign-in (each sees its own ids), so that
// repeated pulls skip the store, the decryption and the encoding. A push that changes an
// account drops the replies of all its sign-ins; the account's generation number keeps a pull
// that read the store before that push from storing its stale reply. Pushes through other
// instances of a shared store go by unseen here, so each reply also keeps the list version
// that its sign-in carried (see SignIn), and is served only to a sign-in that carries the
// same: the store counted no change since.
//
// The cache holds at most a number of bytes, the least recently used replies going first; the
// sign-ins that see the same list (those of one machine, for one) share one copy of it, so
// many sign-ins of one large list cost that list once.
class ReplyCache {
  public:
    using Body = std::shared_ptr<const std::string>;

    struct Lookup {
        Body body;
        std::uint64_t generation = 0;
    };

    // What each kept reply costs beside its text, in bytes.
    static constexpr std::size_t entry_cost = 128;

    // capacity, in bytes; 0 switches the cache off.
    explicit ReplyCache(std::size_t capacity) : m_capacity(capacity) {}

    Lookup find(const SignIn& sign_in);
    void store(const SignIn& sign_in, std::uint64_t generation, Body body);
    void invalidate(AccountId account);

    // What the kept replies take, counted as for the capacity.
    std::size_t bytes() const;

  private:
    struct Entry {
        AccountId account = 0;
        std::uint64_t list_version = 0;
        Body body;
        std::list<SignInId>::iterator age;
    };
    struct SharedBody {
        Body body;
        std::size_t users = 0;
    };

    Body share(Body body);
    void drop(std::unordered_map<SignInId, Entry>::iterator entry);

    std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::unordered_map<SignInId, Entry> m_entries;
    // Sign-ins from the least recently used.
    std::list<SignInId> m_ages;
    // Each text kept once, by its hash.
    std::unordered_multimap<std::size_t, SharedBody> m_bodies;
    std::size_t m_bytes = 0;
    std::unordered_map<AccountId, std::uint64_t> m_generations;
    std::uint64_t m_next_generation = 1;
};

} // namespace halvorin::account
