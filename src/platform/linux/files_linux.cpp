#include "platform/files.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace halvorin {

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
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

Failure last_error() { return fail(describe_os_error(errno)); }

Result<void> write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_error();
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

void sync_folder(const std::filesystem::path& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) {
        ::fsync(fd.get());
    }
}

} // namespace

std::string describe_os_error(int code) {
    std::array<char, 256> buffer{};
    // The GNU variant may return a static text instead of filling the buffer.
    const char* text = ::strerror_r(code, buffer.data(), buffer.size());
    return std::string(text) + " (os error " + std::to_string(code) + ")";
}

Result<std::string> read_file(const std::filesystem::path& path) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return last_error();
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return last_error();
    }
    if (S_ISDIR(info.st_mode)) {
        return fail(describe_os_error(EISDIR));
    }
    std::string content;
    if (info.st_size > 0) {
        content.reserve(static_cast<std::size_t>(info.st_size));
    }
    std::array<char, 65536> chunk{};
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return last_error();
        }
        if (got == 0) {
            break;
        }
        content.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return content;
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content,
                                   NewFileAccess access) {
    mode_t mode = access == NewFileAccess::OwnerOnly ? 0600 : 0644;
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        mode = existing.st_mode & 07777;
    }
    std::string temporary = path.string() + ".XXXXXX";
    const FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return last_error();
    }
    auto discard = [&](Failure failure) -> Result<void> {
        ::unlink(temporary.c_str());
        return failure;
    };
    if (::fchmod(fd.get(), mode) != 0) {
        return discard(last_error());
    }
    if (auto written = write_all(fd.get(), content); !written) {
        return discard(fail(written.error()));
    }
    if (::fsync(fd.get()) != 0) {
        return discard(last_error());
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        return discard(last_error());
    }
    sync_folder(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
    return {};
}

Result<void> create_private_file(const std::filesystem::path& path, std::string_view content) {
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        return last_error();
    }
    if (auto written = write_all(fd.get(), content); !written) {
        ::unlink(path.c_str());
        return written;
    }
    if (::fsync(fd.get()) != 0) {
        const Failure failure = last_error();
        ::unlink(path.c_str());
        return failure;
    }
    return {};
}

std::string path_to_text(const std::filesystem::path& path) { return path.string(); }

std::filesystem::path path_from_text(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

} // namespace halvorin
