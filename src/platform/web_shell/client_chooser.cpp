/*
 * Translates between the page's JSON and the file chooser: the arguments give the folder to open
 * in, and the chosen path goes back as a JSON value. Unusable arguments yield no folder rather
 * than an error.
 */
#include "platform/web_shell/client_chooser.h"

#include "platform/files.h"

#include <nlohmann/json.hpp>
#include <system_error>

namespace halvorin::web_shell {

std::optional<std::filesystem::path> chooser_start_folder(std::string_view arguments_json) {
    const nlohmann::json arguments = nlohmann::json::parse(arguments_json, nullptr, false);
    if (!arguments.is_object()) {
        return std::nullopt;
    }
    const auto current = arguments.find("current");
    if (current == arguments.end() || !current->is_string()) {
        return std::nullopt;
    }
    // For /opt/tools/client this is /opt/tools; a bare file name has an empty parent and is turned
    // down below.
    const std::filesystem::path folder =
        path_from_text(current->get_ref<const std::string&>()).parent_path();
    std::error_code error;
    // With the error_code overload a folder that cannot be examined counts as absent instead of
    // throwing.
    if (folder.empty() || !folder.is_absolute() || !std::filesystem::is_directory(folder, error)) {
        return std::nullopt;
    }
    return folder;
}

std::string chosen_path_value(const std::optional<std::string>& utf8_path) {
    if (!utf8_path) {
        return "null";
    }
    return nlohmann::json(*utf8_path)
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace halvorin::web_shell
