/*
 * Builds the script that passes the session count to the page's window.__askClose, and accepts
 * only true as consent.
 */
#include "platform/web_shell/close_question.h"

namespace halvorin::web_shell {

std::string close_question_script(std::size_t running) {
    return "(typeof window.__askClose === 'function' && window.__askClose(" +
           std::to_string(running) + ") === true)";
}

bool page_took_close_question(std::string_view result_json) {
    return result_json == "true";
}

} // namespace halvorin::web_shell
