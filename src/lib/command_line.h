#pragma once

#include <iosfwd>

namespace halvorin {

// halvorin-cli: one command from the arguments, or one command per line of `input`.
int run_command_line(int argc, char** argv, std::istream& input, std::ostream& output,
                     std::ostream& errors);

} // namespace halvorin
