/*
 * Describes the choosers the page can ask for and the values that go into and out of them. A
 * request name is looked up in a fixed table whose entry carries the action, title and file types,
 * and type_patterns turns a type into glob patterns. The start folder is read from the call's
 * arguments, and the chosen path goes back as JSON.
 */
#include "platform/web_shell/file_chooser.h"

#include "platform/files.h"

#include <array>
#include <cctype>
#include <nlohmann/json.hpp>
#include <system_error>

namespace halvorin::web_shell {

namespace {

// The client is a program: on Windows an .exe, elsewhere a file of any name.
#ifdef _WIN32
constexpr std::array<FileType, 2> client_types{{
    {"프로그램 (*.exe)", "exe"},
    {"모든 파일 (*.*)", "*"},
}};
#else
constexpr std::array<FileType, 0> client_types{};
#endif

constexpr std::array<FileType, 3> import_types{{
    {"목록 파일 (*.json, *.csv)", "json;csv"},
    {"JSON 파일 (*.json)", "json"},
    {"CSV 파일 (*.csv)", "csv"},
}};

constexpr std::array<FileType, 1> csv_types{{{"CSV 파일 (*.csv)", "csv"}}};

// The entries view constant arrays and literals, so a pointer from file_chooser_for stays valid
// for the whole run.
constexpr std::array<FileChooser, 3> choosers{{
    {choose_client_request, ChooserAction::Open, "Halvorin 실행 파일 선택", client_types, {}},
    {choose_import_request, ChooserAction::Open, "가져올 파일 선택", import_types, {}},
    {choose_csv_export_request, ChooserAction::Save, "CSV로 내보내기", csv_types,
     "halvorin-pcs.csv"},
}};

std::string pattern_of(std::string_view extension, LetterCase letters) {
    if (extension == "*") {
        // As a plain glob, *.* asks for a dot in the name, so the form for case-sensitive patterns
        // is a lone *.
        return letters == LetterCase::AsWritten ? "*.*" : "*";
    }
    std::string pattern = "*.";
    for (const char c : extension) {
        const auto byte = static_cast<unsigned char>(c);
        // Only letters get a bracket pair: 7z becomes *.7[zZ]. The character is read as unsigned
        // because isalpha is undefined for most negative values.
        if (letters == LetterCase::Either && std::isalpha(byte) != 0) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(byte));
            pattern += static_cast<char>(std::toupper(byte));
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

} // namespace

const FileChooser* file_chooser_for(std::string_view request) {
    for (const FileChooser& chooser : choosers) {
        if (chooser.request == request) {
            return &chooser;
        }
    }
    return nullptr;
}

std::vector<std::string> type_patterns(const FileType& type, LetterCase letters) {
    std::vector<std::string> patterns;
    std::string_view rest = type.extensions;
    // For json;csv the first round cuts at 4 and leaves csv; the second finds no semicolon, takes
    // the rest and ends. Empty pieces, as in json;;csv, are skipped.
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        if (const std::string_view extension = rest.substr(0, end); !extension.empty()) {
            patterns.push_back(pattern_of(extension, letters));
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return patterns;
}

std::optional<std::filesystem::path> chooser_start_folder(std::string_view arguments_json) {
    const nlohmann::json arguments = nlohmann::json::parse(arguments_json, nullptr, false);
    if (!arguments.is_object()) {
        return std::nullopt;
    }
    const auto current = arguments.find("current");
    if (current == arguments.end() || !current->is_string()) {
        return std::nullopt;
    }
    const std::filesystem::path folder =
        path_from_text(current->get_ref<const std::string&>()).parent_path();
    std::error_code error;
    // A bare name such as client has an empty parent and is refused, while /opt/app/client gives
    // /opt/app if that is a directory. With the error code a failed check does not throw but
    // counts as no folder.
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
