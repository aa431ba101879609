/*
 * Loads the server key from a file, creating the file with random bytes on first use.
 * load_or_create_key opens the path and gives the descriptor to read_key; if the file is absent,
 * write_new_key puts one in place and the loop opens the path again. A new key therefore also
 * comes back through read_key and its checks.
 */
#include "crypto/key_file.h"

#include "system/private_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvorin::account {

namespace {

// Closes the descriptor on every way out of a scope. A negative one, from a failed open, is held
// but not closed, and copying is barred so that none is closed twice.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }

  private:
    int m_fd;
};

// Reads errno, so call it before anything else can overwrite the failed call's value.
Problem system_problem(const std::string& what, const std::filesystem::path& path) {
    return problem(ProblemKind::Internal, what + " " + path.string() + ": " + std::strerror(errno));
}

Result<SecretKey> read_key(int fd, const std::filesystem::path& path) {
    struct stat status {};
    // The checks go through the open descriptor, not the path, so they concern the very file that
    // is read even if the path is replaced meanwhile.
    if (::fstat(fd, &status) != 0) {
        return system_problem("cannot inspect key file", path);
    }
    if (!S_ISREG(status.st_mode)) {
        return problem(ProblemKind::Internal, "key file " + path.string() + " is not a file");
    }
    // A single group or other bit refuses the file: 0640 & 077 leaves 040, while 0600 & 077 leaves
    // 0.
    if (status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
        return problem(ProblemKind::Internal,
                       "key file " + path.string() +
                           " must belong to this user and be readable by it alone (chmod 600)");
    }
    SecretKey key;
    std::size_t filled = 0;
    while (filled < key.bytes().size()) {
        const ssize_t got = ::read(fd, key.bytes().data() + filled, key.bytes().size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return system_problem("cannot read key file", path);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    // One more read must report end of file; a 33rd byte means the file is too long.
    unsigned char extra = 0;
    if (filled != key.bytes().size() || ::read(fd, &extra, 1) != 0) {
        return problem(ProblemKind::Internal, "key file " + path.string() + " must hold exactly " +
                                                  std::to_string(secret_key_size) + " bytes");
    }
    return key;
}

Result<void> write_all(int fd, const SecretKey& key) {
    std::size_t written = 0;
    while (written < key.bytes().size()) {
        const ssize_t put = ::write(fd, key.bytes().data() + written, key.bytes().size() - written);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A write that returns 0 sets no errno, so EIO stands in for it.
        if (put <= 0) {
            return problem(ProblemKind::Internal, std::strerror(put < 0 ? errno : EIO));
        }
        written += static_cast<std::size_t>(put);
    }
    // Forces the bytes to disk before the caller links the file under its final name.
    if (::fsync(fd) != 0) {
        return problem(ProblemKind::Internal, std::strerror(errno));
    }
    return Done{};
}

// The key is written whole under a private name and then linked into place, so a
// service starting at the same moment sees either no key file or a complete one.
Result<void> write_new_key(const std::filesystem::path& path) {
    // The draft sits beside the final path because a hard link cannot cross file systems; mkostemp
    // fills in the X's and creates the file with mode 0600.
    std::string draft = path.string() + ".XXXXXX";
    const FileDescriptor file(::mkostemp(draft.data(), O_CLOEXEC));
    if (file.get() < 0) {
        return system_problem("cannot create key file", path);
    }
    SecretKey key;
    randombytes_buf(key.bytes().data(), key.bytes().size());
    auto written = write_all(file.get(), key);
    if (!written) {
        ::unlink(draft.c_str());
        return problem(ProblemKind::Internal,
                       "cannot write key file " + path.string() + ": " + written.problem().text);
    }
    // link fails if the name exists, where rename would replace a key that another process may
    // already be using.
    const int linked = ::link(draft.c_str(), path.c_str());
    // Saved because unlink may change errno.
    const int link_error = errno;
    ::unlink(draft.c_str());
    // EEXIST: another process made it first; reading it is what we want anyway.
    if (linked != 0 && link_error != EEXIST) {
        errno = link_error;
        return system_problem("cannot create key file", path);
    }
    return Done{};
}

} // namespace

Result<SecretKey> load_or_create_key(const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_NOFOLLOW makes open fail when the last path component is a symbolic link.
        const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.get() >= 0) {
            return read_key(file.get(), path);
        }
        if (errno != ENOENT || attempt > 0) {
            return system_problem("cannot open key file", path);
        }
        if (auto folder = make_private_folder(path.parent_path()); !folder) {
            return std::move(folder).problem();
        }
        if (auto written = write_new_key(path); !written) {
            return std::move(written).problem();
        }
    }
    return problem(ProblemKind::Internal, "cannot open key file " + path.string());
}

} // namespace halvorin::account
