#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The page's requests that the window shell answers itself, not the commands: a file chosen in
// the system's own chooser. Their arguments are {current: a path in use, optional}; each
// resolves with the chosen path, or null when the operator cancels.
namespace halvorin::web_shell {

enum class ChooserAction { Open, Save };

// One entry of the chooser's type list: its label and the extensions it shows, separated by
// semicolons ("json;csv"); "*" shows every file.
struct FileType {
    std::string_view label;
    std::string_view extensions;
};

struct FileChooser {
    std::string_view request;
    ChooserAction action;
    std::string_view title;
    // The first one is in force when the chooser opens; none: every file.
    std::span<const FileType> types;
    // Save: the name the chooser offers; the system asks before it replaces a file.
    std::string_view suggested_name;
};

inline constexpr std::string_view choose_client_request = "choose_rustdesk_path";
inline constexpr std::string_view choose_import_request = "choose_import_path";
inline constexpr std::string_view choose_csv_export_request = "choose_csv_export_path";

// The chooser a request asks for, or null when the request is none of these.
const FileChooser* file_chooser_for(std::string_view request);
inline bool is_file_chooser_request(std::string_view request) {
    return file_chooser_for(request) != nullptr;
}

// Under automation nobody is there to choose: the file this variable names is the answer,
// and without it the chooser counts as cancelled.
inline constexpr std::string_view automation_chosen_file_variable =
    "HALVORIN_AUTOMATION_CHOSEN_FILE";

enum class LetterCase { AsWritten, Either };
// The type's extensions as glob patterns ("*.csv"); with LetterCase::Either each letter matches
// both cases ("*.[cC][sS][vV]"), for the systems whose patterns tell them apart.
std::vector<std::string> type_patterns(const FileType& type, LetterCase letters);

// Where the chooser opens: the folder of the path in use, when that folder is there.
std::optional<std::filesystem::path> chooser_start_folder(std::string_view arguments_json);

// The answer as JSON: the path as a string, or null.
std::string chosen_path_value(const std::optional<std::string>& utf8_path);

} // namespace halvorin::web_shell
