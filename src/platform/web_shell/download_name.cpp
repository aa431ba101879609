#include "platform/web_shell/download_name.h"

namespace halvorin::web_shell {

namespace {

bool is_forbidden_in_file_name(unsigned char c) {
    return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
           c == '*';
}

} // namespace

std::string download_file_name(std::string_view suggested) {
    const auto separator = suggested.find_last_of("/\\");
    const std::string_view last =
        separator == std::string_view::npos ? suggested : suggested.substr(separator + 1);
    std::string name;
    name.reserve(last.size());
    for (char c : last) {
        name.push_back(is_forbidden_in_file_name(static_cast<unsigned char>(c)) ? '_' : c);
    }
    // Windows drops trailing dots and blanks, which would leave a name that is no name.
    if (name.find_first_not_of(". ") == std::string::npos) {
        return std::string(default_download_name);
    }
    return name;
}

} // namespace halvorin::web_shell
