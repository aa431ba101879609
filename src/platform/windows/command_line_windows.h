#pragma once

#include "platform/result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace halvorin {

// The command line that CommandLineToArgvW splits into exactly the program path followed by
// the arguments (UTF-8, each taken whole). The path goes first in double quotes; an argument
// that is empty or holds a blank or a tab is quoted, and backslashes are doubled only where a
// double quote follows them. Fails for what no command line can carry: a NUL anywhere, or a
// double quote in the program path.
Result<std::wstring> encode_command_line(const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments);

} // namespace halvorin
