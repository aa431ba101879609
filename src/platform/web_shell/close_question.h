#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace halvorin::web_shell {

// The script that asks the page whether to close while `running` sessions would end. It
// evaluates to true when the page has taken the question; anything else means the page cannot
// ask (not loaded, or without the handler), and the window closes as it would without sessions.
std::string close_question_script(std::size_t running);

// Whether a script's result, as JSON text, says that the page took the question.
bool page_took_close_question(std::string_view result_json);

} // namespace halvorin::web_shell
