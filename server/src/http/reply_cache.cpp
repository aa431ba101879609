#include "http/reply_cache.h"

#include "ops/metrics.h"

namespace halvorin::account {

ReplyCache::Lookup ReplyCache::find(const SignIn& sign_in) {
    if (m_capacity == 0) {
        return {};
    }
    std::lock_guard lock(m_mutex);
    Lookup lookup;
    if (const auto entry = m_bodies.find(sign_in.id);
        entry != m_bodies.end() && entry->second.list_version == sign_in.list_version) {
        lookup.body = entry->second.body;
    }
    if (const auto generation = m_generations.find(sign_in.account);
        generation != m_generations.end()) {
        lookup.generation = generation->second;
    }
    process_metrics().cache_lookup(lookup.body != nullptr);
    return lookup;
}

void ReplyCache::store(const SignIn& sign_in, std::uint64_t generation, Body body) {
    if (m_capacity == 0) {
        return;
    }
    std::lock_guard lock(m_mutex);
    const auto current = m_generations.find(sign_in.account);
    if ((current == m_generations.end() ? 0 : current->second) != generation) {
        return;
    }
    if (m_bodies.size() >= m_capacity && m_bodies.count(sign_in.id) == 0) {
        m_bodies.erase(m_bodies.begin());
    }
    m_bodies[sign_in.id] = Entry{sign_in.account, sign_in.list_version, std::move(body)};
}

void ReplyCache::invalidate(AccountId account) {
    if (m_capacity == 0) {
        return;
    }
    std::lock_guard lock(m_mutex);
    std::erase_if(m_bodies,
                  [account](const auto& entry) { return entry.second.account == account; });
    m_generations[account] = m_next_generation++;
}

} // namespace halvorin::account
