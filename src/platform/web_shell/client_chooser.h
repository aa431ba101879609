#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The one request of the page that the window shell answers itself, not the commands: a file
// chosen in the system's own chooser, for the settings dialog's client path. Its arguments are
// {current: the path in use}; it resolves with the chosen path, or null when the operator
// cancels.
namespace halvorin::web_shell {

inline constexpr std::string_view choose_client_request = "choose_rustdesk_path";
inline constexpr std::string_view choose_client_title = "Halvorin 실행 파일 선택";
// Under automation nobody is there to choose: the file this variable names is the answer,
// and without it the chooser counts as cancelled.
inline constexpr std::string_view automation_chosen_file_variable =
    "HALVORIN_AUTOMATION_CHOSEN_FILE";

// Where the chooser opens: the folder of the path in use, when that folder is there.
std::optional<std::filesystem::path> chooser_start_folder(std::string_view arguments_json);

// The answer as JSON: the path as a string, or null.
std::string chosen_path_value(const std::optional<std::string>& utf8_path);

} // namespace halvorin::web_shell
