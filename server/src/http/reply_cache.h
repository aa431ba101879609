#pragma once

#include "store/records.h"

#include <cstdint>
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
class ReplyCache {
  public:
    using Body = std::shared_ptr<const std::string>;

    struct Lookup {
        Body body;
        std::uint64_t generation = 0;
    };

    // capacity, in replies; 0 switches the cache off.
    explicit ReplyCache(std::size_t capacity) : m_capacity(capacity) {}

    Lookup find(const SignIn& sign_in);
    void store(const SignIn& sign_in, std::uint64_t generation, Body body);
    void invalidate(AccountId account);

  private:
    struct Entry {
        AccountId account = 0;
        std::uint64_t list_version = 0;
        Body body;
    };

    std::size_t m_capacity;
    std::mutex m_mutex;
    std::unordered_map<SignInId, Entry> m_bodies;
    std::unordered_map<AccountId, std::uint64_t> m_generations;
    std::uint64_t m_next_generation = 1;
};

} // namespace halvorin::account
