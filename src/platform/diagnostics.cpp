/*
 * Writes the line to standard error and flushes it.
 */
#include "platform/diagnostics.h"

#include <iostream>

namespace halvorin {

void report_problem(std::string_view line) {
    std::cerr << line << std::endl;
}

} // namespace halvorin
