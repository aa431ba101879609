/*
 * Passes the arguments and standard streams to run_command_line, whose result becomes the exit
 * status.
 */
#include "lib/command_line.h"
#include "platform/program_arguments.h"

#include <iostream>

int main(int argc, char** argv) {
    halvorin::use_utf8_standard_output();
    return halvorin::run_command_line(halvorin::program_arguments(argc, argv), std::cin, std::cout,
                                      std::cerr);
}
