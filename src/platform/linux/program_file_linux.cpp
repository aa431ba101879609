#include "platform/program_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace halvorin {

ProgramFile inspect_program_file(const std::filesystem::path& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) {
        return ProgramFile::Missing;
    }
    if (!S_ISREG(status.st_mode)) {
        return ProgramFile::NotAFile;
    }
    // The permission bits alone do not say whether this user may run it.
    if (::access(path.c_str(), X_OK) != 0) {
        return ProgramFile::NotExecutable;
    }
    return ProgramFile::Usable;
}

} // namespace halvorin
