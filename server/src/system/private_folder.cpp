/*
 * Walks the path from its first part and calls mkdir on each longer prefix, so a/b/c tries a, then
 * a/b, then a/b/c.
 */
#include "system/private_folder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace halvorin::account {

Result<void> make_private_folder(const std::filesystem::path& folder) {
    if (folder.empty()) {
        return Done{};
    }
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            return problem(ProblemKind::Internal, "cannot create folder " + partial.string() +
                                                      ": " + std::strerror(errno));
        }
    }
    // mkdir reports EEXIST for a plain file too, so the end result is checked.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        return problem(ProblemKind::Internal, folder.string() + " is not a folder");
    }
    return Done{};
}

} // namespace halvorin::account
