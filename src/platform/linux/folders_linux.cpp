/*
 * Works out the user's folders from HOME, XDG_CONFIG_HOME and the user-dirs.dirs file. config_home
 * gives the configuration folder, where user_dir looks for that file and parses it line by line.
 * user_dir_or_home_child falls back to a fixed child of the home folder when user_dir finds
 * nothing. The results are not checked for existence, and nullopt means that the variables gave no
 * usable path.
 */
#include "platform/linux/folders_linux.h"

#include "platform/files.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace halvorin {

namespace {

// A relative value counts as unset, so no result depends on the working directory.
std::optional<std::filesystem::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0' || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::string_view skip_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    return text;
}

// On a mismatch text stays as it was, so the caller can go on to test it for something else.
bool consume(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) {
        return false;
    }
    text.remove_prefix(prefix.size());
    return true;
}

// The size check keeps the root: "/data//" becomes "/data", but "/" stays "/".
std::string without_trailing_slashes(std::string text) {
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// rest is the value without its escapes: what follows "$HOME/" when under_home is set, otherwise
// the whole absolute path.
struct UserDirEntry {
    bool under_home = false;
    std::string rest;
};

// Reads one line the way xdg-user-dirs reads it: `XDG_<KIND>_DIR="value"`, the value either
// "$HOME/..." or absolute, a backslash keeping the character after it.
std::optional<UserDirEntry> parse_line(std::string_view line, std::string_view key) {
    line = skip_blanks(line);
    // Comment lines and other keys end here; a longer key that only begins with this one fails at
    // the "=" below.
    if (!consume(line, key)) {
        return std::nullopt;
    }
    line = skip_blanks(line);
    if (!consume(line, "=")) {
        return std::nullopt;
    }
    line = skip_blanks(line);
    if (!consume(line, "\"")) {
        return std::nullopt;
    }
    UserDirEntry entry;
    entry.under_home = consume(line, "$HOME/");
    if (!entry.under_home && !line.starts_with('/')) {
        return std::nullopt;
    }
    // Stops at the first quote that has no backslash, or at the end of the line. The value
    // My\"Files" gives My"Files, and a backslash that ends the line stands for itself.
    for (std::size_t i = 0; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            ++i;
        }
        entry.rest += line[i];
    }
    return entry;
}

std::optional<std::filesystem::path> config_home() {
    if (auto config = absolute_variable("XDG_CONFIG_HOME")) {
        return config;
    }
    if (auto home = absolute_variable("HOME")) {
        return *home / ".config";
    }
    return std::nullopt;
}

// The folder that user-dirs.dirs names for `kind`, or nullopt when it names none, or names the
// home folder itself, which is how that file says the folder is not wanted.
std::optional<std::filesystem::path> user_dir(std::string_view kind) {
    const auto config = config_home();
    if (!config) {
        return std::nullopt;
    }
    const auto content = read_file(*config / "user-dirs.dirs");
    if (!content) {
        return std::nullopt;
    }
    const std::string key = "XDG_" + std::string(kind) + "_DIR";
    // A later line for the same key overrides an earlier one, so the loop does not stop at the
    // first match.
    std::optional<UserDirEntry> last;
    std::string_view rest = *content;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        if (auto entry = parse_line(rest.substr(0, end), key)) {
            last = std::move(entry);
        }
        // A last line without a newline takes all that is left, which ends the loop.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    if (!last) {
        return std::nullopt;
    }
    const auto home = absolute_variable("HOME");
    std::string folder = last->rest;
    if (last->under_home) {
        if (!home) {
            return std::nullopt;
        }
        // Joined as text because the path operator / would drop the home folder if rest began with
        // a slash: /home/u and "/x" must give /home/u//x, not /x.
        folder = home->native() + "/" + folder;
    }
    // Normalised so that different spellings match: "$HOME/" alone gives /home/u//, which equals
    // /home/u. Only the text is compared; symbolic links are not followed.
    auto same_folder = [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return without_trailing_slashes(a.lexically_normal().native()) ==
               without_trailing_slashes(b.lexically_normal().native());
    };
    if (home && same_folder(folder, *home)) {
        return std::nullopt;
    }
    return std::filesystem::path(without_trailing_slashes(std::move(folder)));
}

// A kind that the file sets to the home folder itself gets the fallback too: with HOME=/home/u,
// "DOWNLOAD" gives /home/u/Downloads.
std::optional<std::filesystem::path> user_dir_or_home_child(std::string_view kind,
                                                            std::string_view fallback) {
    if (auto folder = user_dir(kind)) {
        return folder;
    }
    if (auto home = absolute_variable("HOME")) {
        return *home / fallback;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> LinuxFolders::roaming_app_data() const {
    return config_home();
}

std::optional<std::filesystem::path> LinuxFolders::downloads() const {
    return user_dir_or_home_child("DOWNLOAD", "Downloads");
}

std::optional<std::filesystem::path> LinuxFolders::desktop() const {
    return user_dir_or_home_child("DESKTOP", "Desktop");
}

// The kernel keeps this link to the running program, so neither argv nor PATH matters.
std::optional<std::filesystem::path> LinuxFolders::own_executable() const {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    return path;
}

} // namespace halvorin
