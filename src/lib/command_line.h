#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace halvorin {

// halvorin-cli: one command from the arguments, or one command per line of `input`.
int run_command_line(const std::vector<std::string>& arguments, std::istream& input,
                     std::ostream& output, std::ostream& errors);

} // namespace halvorin
