#pragma once

#include <string>
#include <vector>

namespace halvorin {

// The program's own arguments as UTF-8 text, argv[0] first. On Windows `argv` arrives in the
// ANSI code page, which cannot hold Korean text, so the wide command line is read instead.
std::vector<std::string> program_arguments(int argc, char** argv);

// Makes standard output carry UTF-8 bytes unchanged (no line-end translation, UTF-8 console).
void use_utf8_standard_output();

// Lets a windowed program's text reach the console it was started from: on Windows such a
// program gets none of its own, and its streams lead nowhere unless redirected.
void use_parent_console();

} // namespace halvorin
