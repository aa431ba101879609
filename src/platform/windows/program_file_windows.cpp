/*
 * Sorts a path into missing, not a regular file or usable with one status query that reports
 * errors instead of throwing.
 */
#include "platform/program_file.h"

#include <system_error>

namespace halvorin {

ProgramFile inspect_program_file(const std::filesystem::path& path) {
    std::error_code error;
    // A default status has no type, so an empty path counts as missing.
    const std::filesystem::file_status status =
        path.empty() ? std::filesystem::file_status{} : std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) {
        return ProgramFile::Missing;
    }
    if (!std::filesystem::is_regular_file(status)) {
        return ProgramFile::NotAFile;
    }
    return ProgramFile::Usable;
}

} // namespace halvorin
