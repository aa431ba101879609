/*
 * Creates the file with O_EXCL, so that the check for an existing one and the creation are a
 * single step; a file already there counts as success and keeps its contents and mode.
 */
#include "system/private_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace halvorin::account {

Result<void> make_private_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            return Done{};
        }
        return problem(ProblemKind::Internal,
                       "cannot create " + file.string() + ": " + std::strerror(errno));
    }
    ::close(fd);
    return Done{};
}

} // namespace halvorin::account
