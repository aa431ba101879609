/*
 * Lets one waiting thread run fdatasync for a whole group of commits while the others sleep.
 * committed() hands out rising ticket numbers, and wait_durable() blocks until m_durable reaches
 * the caller's ticket, then looks up whether the sync that covered it failed. The mutex guards the
 * counters, flags and failures, but is released during the disk call so that new commits can still
 * take tickets.
 */
#include "store/wal_sync.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace halvorin::account {

namespace {

Result<void> sync_path(const std::filesystem::path& path, int flags) {
    const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC);
    if (descriptor < 0) {
        return problem(ProblemKind::Internal,
                       "database: cannot open " + path.string() + ": " + std::strerror(errno));
    }
    const int synced = ::fdatasync(descriptor);
    // close() may overwrite errno, so the sync's error is saved first.
    const int error = errno;
    ::close(descriptor);
    if (synced != 0) {
        return problem(ProblemKind::Internal, "database: cannot write " + path.string() +
                                                  " to disk: " + std::strerror(error));
    }
    return Done{};
}

} // namespace

WalSync::WalSync(std::filesystem::path database)
    : m_log(database.string() + "-wal"), m_folder(database.parent_path()) {}

std::uint64_t WalSync::committed() {
    const std::lock_guard lock(m_mutex);
    return ++m_committed;
}

Result<void> WalSync::wait_durable(std::uint64_t ticket) {
    std::unique_lock lock(m_mutex);
    while (m_durable < ticket) {
        if (m_syncing) {
            m_synced.wait(lock);
            continue;
        }
        // This thread syncs for every commit made so far, its own among them.
        m_syncing = true;
        const std::uint64_t from = m_durable + 1;
        // Read before the sync starts, since a later commit may miss it. With m_durable 3 and
        // m_committed 6, tickets 4 to 6 are covered.
        const std::uint64_t covered = m_committed;
        const bool with_folder = !m_folder_synced;
        lock.unlock();
        Result<void> synced = with_folder ? sync_path(m_folder, O_RDONLY | O_DIRECTORY) : Done{};
        if (synced) {
            synced = sync_log();
        }
        lock.lock();
        m_syncing = false;
        // Moves on even after a failure, so that waiters leave the loop and find the error in
        // m_failures.
        m_durable = covered;
        if (synced) {
            m_folder_synced = true;
        } else if (covered >= from) {
            // Every commit's writer waits exactly once, so each ticket is read once.
            m_failures[covered] = Failure{from, covered - from + 1, synced.problem().text};
        }
        m_synced.notify_all();
    }
    const auto failed = m_failures.lower_bound(ticket);
    // A failure of tickets 4 to 6 is kept under 6: ticket 5 belongs to it, ticket 3 finds it but
    // lies before its range.
    if (failed == m_failures.end() || failed->second.from > ticket) {
        return Done{};
    }
    Problem lost = problem(ProblemKind::Internal, failed->second.text);
    if (--failed->second.unread == 0) {
        m_failures.erase(failed);
    }
    return lost;
}

Result<void> WalSync::sync_log() {
    return sync_path(m_log, O_RDONLY);
}

} // namespace halvorin::account
