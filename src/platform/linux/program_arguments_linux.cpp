/*
 * Copies argv unchanged into strings; the two console functions do nothing on Linux.
 */
#include "platform/program_arguments.h"

namespace halvorin {

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void use_utf8_standard_output() {}

void use_parent_console() {}

} // namespace halvorin
