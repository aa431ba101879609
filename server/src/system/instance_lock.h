#pragma once

#include "core/result.h"

#include <filesystem>

namespace halvorin::account {

// A lock beside a SQLite file (FILE.lock): every service on the file holds it shared while it
// runs, and a restore needs it alone, so that nothing replaces a database under a running
// service. A file lock (flock) goes with its process, however that ends.
class InstanceLock {
  public:
    enum class Kind { Shared, Exclusive };

    // Fails at once, without waiting, when the other kind is held.
    static Result<InstanceLock> take(const std::filesystem::path& database, Kind kind);
    InstanceLock(InstanceLock&& other) noexcept : m_descriptor(other.m_descriptor) {
        other.m_descriptor = -1;
    }
    InstanceLock& operator=(InstanceLock&&) = delete;
    InstanceLock(const InstanceLock&) = delete;
    ~InstanceLock();

  private:
    explicit InstanceLock(int descriptor) : m_descriptor(descriptor) {}

    int m_descriptor;
};

} // namespace halvorin::account
