#include "http/reply_cache.h"

#include "ops/metrics.h"

#include <functional>
#include <string_view>

namespace halvorin::account {

namespace {

std::size_t hash_of(const std::string& text) {
    return std::hash<std::string_view>{}(text);
}

} // namespace

ReplyCache::Lookup ReplyCache::find(const SignIn& sign_in) {
    if (m_capacity == 0) {
        return {};
    }
    std::lock_guard lock(m_mutex);
    Lookup lookup;
    if (const auto entry = m_entries.find(sign_in.id);
        entry != m_entries.end() && entry->second.list_version == sign_in.list_version) {
        lookup.body = entry->second.body;
        m_ages.splice(m_ages.end(), m_ages, entry->second.age);
    }
    if (const auto generation = m_generations.find(sign_in.account);
        generation != m_generations.end()) {
        lookup.generation = generation->second;
    }
    process_metrics().cache_lookup(lookup.body != nullptr);
    return lookup;
}

void ReplyCache::store(const SignIn& sign_in, std::uint64_t generation, Body body) {
    if (m_capacity == 0 || !body || body->size() + entry_cost > m_capacity) {
        return;
    }
    std::lock_guard lock(m_mutex);
    const auto current = m_generations.find(sign_in.account);
    if ((current == m_generations.end() ? 0 : current->second) != generation) {
        return;
    }
    if (const auto old = m_entries.find(sign_in.id); old != m_entries.end()) {
        drop(old);
    }
    Body shared = share(std::move(body));
    m_ages.push_back(sign_in.id);
    m_entries[sign_in.id] =
        Entry{sign_in.account, sign_in.list_version, std::move(shared), std::prev(m_ages.end())};
    m_bytes += entry_cost;
    while (m_bytes > m_capacity) {
        drop(m_entries.find(m_ages.front()));
    }
}

void ReplyCache::invalidate(AccountId account) {
    if (m_capacity == 0) {
        return;
    }
    std::lock_guard lock(m_mutex);
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        const auto next = std::next(entry);
        if (entry->second.account == account) {
            drop(entry);
        }
        entry = next;
    }
    m_generations[account] = m_next_generation++;
}

std::size_t ReplyCache::bytes() const {
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

ReplyCache::Body ReplyCache::share(Body body) {
    const std::size_t hash = hash_of(*body);
    const auto [first, last] = m_bodies.equal_range(hash);
    for (auto kept = first; kept != last; ++kept) {
        if (*kept->second.body == *body) {
            ++kept->second.users;
            return kept->second.body;
        }
    }
    m_bytes += body->size();
    m_bodies.emplace(hash, SharedBody{body, 1});
    return body;
}

void ReplyCache::drop(std::unordered_map<SignInId, Entry>::iterator entry) {
    const Body& body = entry->second.body;
    const auto [first, last] = m_bodies.equal_range(hash_of(*body));
    for (auto kept = first; kept != last; ++kept) {
        if (kept->second.body == body) {
            if (--kept->second.users == 0) {
                m_bytes -= body->size();
                m_bodies.erase(kept);
            }
            break;
        }
    }
    m_bytes -= entry_cost;
    m_ages.erase(entry->second.age);
    m_entries.erase(entry);
}

} // namespace halvorin::account
