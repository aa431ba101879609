#pragma once

#include <filesystem>

namespace halvorin {

enum class ProgramFile { Usable, Missing, NotAFile, NotExecutable };

// What stands at `path` as a program to start, links followed. A path that cannot be reached
// counts as missing. Windows starts any regular file that holds a program, so there every
// regular file counts as executable.
ProgramFile inspect_program_file(const std::filesystem::path& path);

} // namespace halvorin
