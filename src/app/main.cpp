/*
 * Prints the answer and exits with its status when the arguments can be handled without a window;
 * otherwise hands control to run() and exits with 0.
 */
#include "lib/manager_command_line.h"
#include "lib/run.h"
#include "platform/program_arguments.h"

#include <iostream>

int main(int argc, char** argv) {
    const auto answer = halvorin::answer_without_window(halvorin::program_arguments(argc, argv));
    if (answer) {
        halvorin::use_parent_console();
        halvorin::use_utf8_standard_output();
        std::cout << answer->output << std::flush;
        std::cerr << answer->errors << std::flush;
        return answer->status;
    }
    halvorin::run();
    return 0;
}
