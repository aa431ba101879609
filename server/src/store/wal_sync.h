#pragma once

#include "core/result.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace halvorin::account {

// Makes commits durable in groups. The database commits without waiting for the disk, which
// keeps the one writer's turn short; each writer then waits, outside its turn, until one sync
// of the write-ahead log that began after its commit has ended. Writers that commit while a
// sync runs share the next one, so many pushes cost one wait for the disk, not one each.
class WalSync {
  public:
    explicit WalSync(std::filesystem::path database);

    // Called right after a commit, still in the writer's turn: the ticket of that commit.
    std::uint64_t committed();

    // Returns once the commit of `ticket` is on disk, or why it could not be made so.
    Result<void> wait_durable(std::uint64_t ticket);

  private:
    Result<void> sync_log();

    std::filesystem::path m_log;
    std::filesystem::path m_folder;
    std::mutex m_mutex;
    std::condition_variable m_synced;
    std::uint64_t m_committed = 0;
    std::uint64_t m_durable = 0;
    bool m_syncing = false;
    bool m_folder_synced = false;
    // A failed sync fails every commit it covered, however many syncs fail before each of
    // their writers looks: kept by its last ticket until the last of its writers has.
    struct Failure {
        std::uint64_t from = 0;
        std::uint64_t unread = 0;
        std::string text;
    };
    std::map<std::uint64_t, Failure> m_failures;
};

} // namespace halvorin::account
