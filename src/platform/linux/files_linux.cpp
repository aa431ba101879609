#include "platform/files.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace halvorin {

namespace {

// Owns one descriptor and closes it at the end of the scope. A negative number stands for a failed
// open and is not closed. Copies are deleted because two owners would close the same number twice.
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

// Call it directly after the failed call, while errno still belongs to that call.
Failure last_error() {
    return fail(describe_os_error(errno));
}

// write may take only a part, so the loop drops what was taken: if 4 of 10 bytes go out, the next
// call gets the last 6.
Result<void> write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            // A signal came before anything was written, so the same bytes are tried again.
            if (errno == EINTR) {
                continue;
            }
            return last_error();
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Makes a new directory entry last through a crash. The file already has its name by then, so a
// failure here is not reported.
void sync_folder(const std::filesystem::path& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) {
        ::fsync(fd.get());
    }
}

const char* kind_of_file(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "something else";
}

// A folder fails as the system would say it; anything else that is no regular file by kind.
Result<void> require_regular_file(mode_t mode) {
    if (S_ISREG(mode)) {
        return {};
    }
    if (S_ISDIR(mode)) {
        return fail(describe_os_error(EISDIR));
    }
    return fail(std::string("not a regular file but ") + kind_of_file(mode));
}

// Whole megabytes are given as such: 2097152 reads "2 MB", while 1500 reads "1500 bytes".
Failure too_large(std::uint64_t most_bytes) {
    constexpr std::uint64_t megabyte = 1U << 20U;
    return fail("larger than " + (most_bytes % megabyte == 0
                                      ? std::to_string(most_bytes / megabyte) + " MB"
                                      : std::to_string(most_bytes) + " bytes"));
}

// A bare name has no parent and an empty path cannot be opened, so "notes.txt" gives ".".
std::filesystem::path folder_of(const std::filesystem::path& path) {
    return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

// Where a chain of symbolic links leads, or the path itself when it is no link. The end need
// not exist yet.
Result<std::filesystem::path> final_target(const std::filesystem::path& path) {
    constexpr int most_links = 40; // as the kernel follows before ELOOP
    std::filesystem::path current = path;
    // One pass more than most_links, to look at what the 40th link leads to; a 41st link ends in
    // ELOOP.
    for (int followed = 0; followed <= most_links; ++followed) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(current, error);
        if (error) {
            return fail(describe_os_error(error.value()));
        }
        // A relative target counts from the folder of its link: /a/link holding b/c leads to
        // /a/b/c.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return fail(describe_os_error(ELOOP));
}

} // namespace

std::string describe_os_error(int code) {
    std::array<char, 256> buffer{};
    // The GNU variant may return a static text instead of filling the buffer.
    const char* text = ::strerror_r(code, buffer.data(), buffer.size());
    return std::string(text) + " (os error " + std::to_string(code) + ")";
}

Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t most_bytes) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) {
        return last_error();
    }
    // Asks the open descriptor, not the path, so the checks concern the very file that is read
    // even if the name is given to another one meanwhile.
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return last_error();
    }
    if (auto regular = require_regular_file(info.st_mode); !regular) {
        return fail(regular.error());
    }
    // Refuses before any memory is reserved; a file of exactly most_bytes passes.
    if (static_cast<std::uint64_t>(info.st_size) > most_bytes) {
        return too_large(most_bytes);
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    std::array<char, 65536> chunk{};
    // st_size served only as a hint. Reading goes on until read returns 0, so files that report a
    // size of 0, as many in /proc do, still give their content.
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
        // The file may grow while it is read.
        if (content.size() + static_cast<std::size_t>(got) > most_bytes) {
            return too_large(most_bytes);
        }
        content.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return content;
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content,
                                   NewFileAccess access) {
    const auto target = final_target(path);
    if (!target) {
        return fail(target.error());
    }
    const std::filesystem::path& file = *target;
    mode_t mode = access == NewFileAccess::Default ? 0644 : 0600;
    struct stat existing {};
    if (::stat(file.c_str(), &existing) == 0) {
        // A link to /dev/zero must not make us replace the device.
        if (auto regular = require_regular_file(existing.st_mode); !regular) {
            return regular;
        }
        mode = access == NewFileAccess::Private ? (existing.st_mode & 0700) | 0600
                                                : existing.st_mode & 07777;
    }
    std::string temporary = file.string() + ".XXXXXX";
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
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        return discard(last_error());
    }
    sync_folder(folder_of(file));
    return {};
}

// An existing path, even a dangling symbolic link, makes this fail with EEXIST and stays
// untouched.
Result<void> create_private_file(const std::filesystem::path& path, std::string_view content) {
    // mkostemp makes the file readable by the owner only.
    std::string temporary = path.string() + ".XXXXXX";
    const FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return last_error();
    }
    // Gathers every outcome so that the unlink after it runs for all of them. After a link that
    // drops only the second name; after a rename it finds nothing to remove.
    const Result<void> created = [&]() -> Result<void> {
        if (auto written = write_all(fd.get(), content); !written) {
            return written;
        }
        if (::fsync(fd.get()) != 0) {
            return last_error();
        }
        // Unlike a rename, a link never replaces a file that another process made meanwhile.
        if (::link(temporary.c_str(), path.c_str()) != 0) {
            // These errors can mean that the file system has no hard links. Any other, such as
            // EEXIST, is the final result.
            if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) {
                return last_error();
            }
            return rename_without_replacing(temporary, path);
        }
        return {};
    }();
    ::unlink(temporary.c_str());
    if (created) {
        sync_folder(folder_of(path));
    }
    return created;
}

// Makes missing parents first, by recursion. New folders get mode 0700 at most; existing ones keep
// theirs.
Result<void> create_private_folders(const std::filesystem::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return {};
    }
    // The recursion stops at the start of a relative path, whose parent is empty, and at the root,
    // which is its own parent.
    if (const auto parent = folder.parent_path(); !parent.empty() && parent != folder) {
        if (auto made = create_private_folders(parent); !made) {
            return made;
        }
    }
    if (::mkdir(folder.c_str(), 0700) == 0) {
        return {};
    }
    // Saved because the stat below may change errno before the message is built.
    const int error = errno;
    // Another process may have made it meanwhile.
    if (error == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return {};
    }
    return fail("cannot create the folder " + path_to_text(folder) + ": " +
                describe_os_error(error));
}

Result<void> rename_without_replacing(const std::filesystem::path& from,
                                      const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    // EINVAL can mean that the file system does not know the flag, ENOSYS that the kernel lacks
    // the call. An existing destination gives EEXIST and ends here.
    if (errno != EINVAL && errno != ENOSYS) {
        return last_error();
    }
    // A file system without RENAME_NOREPLACE: a second name, then the first one goes.
    if (::link(from.c_str(), to.c_str()) != 0 || ::unlink(from.c_str()) != 0) {
        return last_error();
    }
    return {};
}

std::string path_to_text(const std::filesystem::path& path) {
    return path.string();
}

// The bytes pass unchanged in both directions, as a path holds plain char here.
std::filesystem::path path_from_text(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

} // namespace halvorin
