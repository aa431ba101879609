#pragma once

#include <string_view>

namespace halvorin {

// A problem that the program gets over but whoever runs it should hear of: one line on
// standard error. Never give it a password.
void report_problem(std::string_view line);

} // namespace halvorin
