#include "http/reply_cache.h"

namespace halvorin::account {

ReplyCache::Lookup ReplyCache::find(AccountId account) {
    if (m_capacity == 0) {
        return {};
    }
    std::lock_guard lock(m_mutex);
    Lookup lookup;
    if (const auto body = m_bodies.find(account); body != m_bodies.end()) {
        lookup.body = body->second;
    }
    if (const auto generation = m_generations.find(account); generation != m_generations.end()) {
        lookup.generation = generation->second;
    }
    return lookup;
}

void ReplyCache::store(AccountId account, std::uint64_t generation, Body body) {
    if (m_capacity == 0) {
        return;
    }
    std::lock_guard lock(m_mutex);
    const auto current = m_generations.find(account);
    if ((current == m_generations.end() ? 0 : current->second) != generation) {
        return;
    }
    if (m_bodies.size() >= m_capacity && m_bodies.count(account) == 0) {
        m_bodies.erase(m_bodies.begin());
    }
    m_bodies[account] = std::move(body);
}

void ReplyCache::invalidate(AccountId account) {
    if (m_capacity == 0) {
        return;
    }
    std::lock_guard lock(m_mutex);
    m_bodies.erase(account);
    m_generations[account] = m_next_generation++;
}

} // namespace halvorin::account
