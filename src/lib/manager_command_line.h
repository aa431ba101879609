#pragma once

#include <optional>
#include <string>
#include <vector>

namespace halvorin {

// What halvorin-manager prints and returns instead of opening its window.
struct WindowlessAnswer {
    int status = 0;
    std::string output;
    std::string errors;
};

// The window program's own options, `arguments` with the program first; no answer means
// open the window.
std::optional<WindowlessAnswer> answer_without_window(const std::vector<std::string>& arguments);

} // namespace halvorin
