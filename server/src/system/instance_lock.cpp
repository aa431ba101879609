/*
 * Opens or creates the lock file and puts a non-blocking flock on it, shared or exclusive. The
 * returned object owns the descriptor, and closing it in the destructor gives up the lock. The
 * file itself stays on disk.
 */
#include "system/instance_lock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace halvorin::account {

Result<InstanceLock> InstanceLock::take(const std::filesystem::path& database, Kind kind) {
    const std::string path = database.string() + ".lock";
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return problem(ProblemKind::Internal,
                       "cannot open the lock file " + path + ": " + std::strerror(errno));
    }
    const int operation = (kind == Kind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    if (::flock(descriptor, operation) != 0) {
        // Saved before close(), which may change errno.
        const int error = errno;
        ::close(descriptor);
        // Only a lock held elsewhere is a Conflict; other failures are Internal.
        if (error == EWOULDBLOCK) {
            return problem(ProblemKind::Conflict,
                           kind == Kind::Shared
                               ? "a restore of " + database.string() + " is under way"
                               : "a service runs on " + database.string() + ": stop it first");
        }
        return problem(ProblemKind::Internal, "cannot lock " + path + ": " + std::strerror(error));
    }
    return InstanceLock(descriptor);
}

InstanceLock::~InstanceLock() {
    // A moved-from object holds -1 and has nothing to close.
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
    }
}

} // namespace halvorin::account
