/*
 * Bounds how many password hashes run at once. hash and matches each hold a Turn from enter for
 * the length of the call, and its destructor gives the place back through leave on every way out,
 * an exception included. One mutex guards both counts.
 */
#include "crypto/hash_gate.h"

#include "core/texts.h"
#include "crypto/password_hash.h"

namespace halvorin::account {

namespace {

Problem busy() {
    Problem refused = problem(ProblemKind::Unavailable, std::string(texts::busy));
    refused.retry_after = std::chrono::seconds(1);
    return refused;
}

} // namespace

std::unique_ptr<HashGate::Turn> HashGate::enter() {
    std::unique_lock lock(m_mutex);
    if (m_running >= m_at_once) {
        if (m_waiting >= m_max_waiting) {
            return nullptr;
        }
        ++m_waiting;
        // Asked again at each wake-up: a newcomer may have taken the freed place first, and then
        // this thread waits on.
        m_turns.wait(lock, [this] { return m_running < m_at_once; });
        --m_waiting;
    }
    ++m_running;
    return std::make_unique<Turn>(*this);
}

void HashGate::leave() {
    {
        const std::lock_guard lock(m_mutex);
        --m_running;
    }
    m_turns.notify_one();
}

std::size_t HashGate::waiting() const {
    const std::lock_guard lock(m_mutex);
    return m_waiting;
}

Result<std::string> HashGate::hash(std::string_view password) {
    const auto turn = enter();
    if (!turn) {
        // Refused before hashing, so a caller can tell this from a wrong password.
        return busy();
    }
    return hash_password(password);
}

Result<bool> HashGate::matches(const std::string& stored_hash, std::string_view password) {
    const auto turn = enter();
    if (!turn) {
        return busy();
    }
    return password_matches(stored_hash, password);
}

} // namespace halvorin::account
