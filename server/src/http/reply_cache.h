#pragma once

#include "store/records.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace halvorin::account {

// The encoded list reply of recently pulled accounts, so that repeated pulls skip the store,
// the decryption and the encoding. A push invalidates its account's entry; the generation
// number keeps a pull that read the store before that push from storing its stale reply.
class ReplyCache {
  public:
    using Body = std::shared_ptr<const std::string>;

    struct Lookup {
        Body body;
        std::uint64_t generation = 0;
    };

    // capacity 0 switches the cache off.
    explicit ReplyCache(std::size_t capacity) : m_capacity(capacity) {}

    Lookup find(AccountId account);
    void store(AccountId account, std::uint64_t generation, Body body);
    void invalidate(AccountId account);

  private:
    std::size_t m_capacity;
    std::mutex m_mutex;
    std::unordered_map<AccountId, Body> m_bodies;
    std::unordered_map<AccountId, std::uint64_t> m_generations;
    std::uint64_t m_next_generation = 1;
};

} // namespace halvorin::account
