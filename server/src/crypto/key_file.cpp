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

Problem system_problem(const std::string& what, const std::filesystem::path& path) {
    return problem(ProblemKind::Internal, what + " " + path.string() + ": " + std::strerror(errno));
}

Result<SecretKey> read_key(int fd, const std::filesystem::path& path) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return system_problem("cannot inspect key file", path);
    }
    if (!S_ISREG(status.st_mode)) {
        return problem(ProblemKind::Internal, "key file " + path.string() + " is not a file");
    }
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
    unsigned char extra = 0;
    if (filled != key.bytes().size() || ::read(fd, &extra, 1) != 0) {
        return problem(ProblemKind::Internal, "key file " + path.string() + " must hold exactly " +
                                                  std::to_string(secret_key_size) + " bytes");
    }
    return key;
}

Result<void> write_new_key(const std::filesystem::path& path) {
    const FileDescriptor file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        // Another process made it first; reading it is what we want anyway.
        return errno == EEXIST ? Result<void>(Done{})
                               : Result<void>(system_problem("cannot create key file", path));
    }
    SecretKey key;
    randombytes_buf(key.bytes().data(), key.bytes().size());
    std::size_t written = 0;
    while (written < key.bytes().size()) {
        const ssize_t put =
            ::write(file.get(), key.bytes().data() + written, key.bytes().size() - written);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            const Problem failed = system_problem("cannot write key file", path);
            ::unlink(path.c_str());
            return failed;
        }
        written += static_cast<std::size_t>(put);
    }
    if (::fsync(file.get()) != 0) {
        const Problem failed = system_problem("cannot write key file", path);
        ::unlink(path.c_str());
        return failed;
    }
    return Done{};
}

} // namespace

Result<SecretKey> load_or_create_key(const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 2; ++attempt) {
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
