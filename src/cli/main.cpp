#include "lib/command_line.h"

#include <iostream>

int main(int argc, char** argv) {
    return halvorin::run_command_line(argc, argv, std::cin, std::cout, std::cerr);
}
