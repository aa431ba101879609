#include "connection/client_locator.h"

#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/program_file.h"

#include <optional>
#include <system_error>
#include <vector>

namespace halvorin {

namespace {

namespace fs = std::filesystem;

// Links are followed, and a folder counts: only existence matters, not executability.
bool path_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// The listing's cached type avoids a stat where the file system provides one; an entry
// that cannot be read is not a folder.
bool is_folder(const fs::directory_entry& entry) {
    std::error_code error;
    return entry.is_directory(error);
}

std::vector<fs::path> paths_from_texts(const std::vector<std::string>& texts) {
    std::vector<fs::path> paths;
    paths.reserve(texts.size());
    for (const std::string& text : texts) {
        paths.push_back(path_from_text(text));
    }
    return paths;
}

struct PlacePaths {
    std::vector<fs::path> install_paths;
    std::vector<fs::path> file_names;
    std::vector<fs::path> download_folder_names;
};

void add_known_folder_candidates(const fs::path& known, const PlacePaths& places,
                                 std::vector<fs::path>& candidates) {
    for (const fs::path& name : places.file_names) {
        candidates.push_back(known / name);
        for (const fs::path& outer : places.download_folder_names) {
            candidates.push_back(known / outer / name);
            for (const fs::path& inner : places.download_folder_names) {
                candidates.push_back(known / outer / inner / name);
            }
        }
    }
}

std::vector<fs::path> fixed_candidates(const Folders& folders, const PlacePaths& places) {
    std::vector<fs::path> candidates = places.install_paths;
    for (const fs::path& name : places.file_names) {
        const auto executable = folders.own_executable();
        if (executable && executable->has_parent_path()) {
            candidates.push_back(executable->parent_path() / name);
        }
    }
    for (const auto& known : {folders.downloads(), folders.desktop()}) {
        if (known) {
            add_known_folder_candidates(*known, places, candidates);
        }
    }
    return candidates;
}

std::optional<fs::path> first_client_in(const fs::path& folder,
                                        const std::vector<fs::path>& names) {
    for (const fs::path& name : names) {
        fs::path candidate = folder / name;
        if (path_exists(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Tests the names in every folder one and two levels below `downloads`, in listing order.
std::optional<fs::path> scan_downloads(const fs::path& downloads,
                                       const std::vector<fs::path>& names) {
    std::error_code error;
    for (fs::directory_iterator entry(downloads, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!is_folder(*entry)) {
            continue;
        }
        if (auto found = first_client_in(entry->path(), names)) {
            return found;
        }
        std::error_code inner_error;
        for (fs::directory_iterator inner(entry->path(), inner_error); !inner_error && inner != end;
             inner.increment(inner_error)) {
            if (!is_folder(*inner)) {
                continue;
            }
            if (auto found = first_client_in(inner->path(), names)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::string locate_client(const Folders& folders, const ClientPlaces& places,
                          const std::optional<std::string>& remembered) {
    if (remembered) {
        if (inspect_program_file(path_from_text(*remembered)) == ProgramFile::Usable) {
            return *remembered;
        }
        // Kept in the settings all the same: the drive that holds it may only be away.
        report_problem("the remembered client " + *remembered +
                       " cannot be started now; looking in the usual places");
    }
    const PlacePaths paths{
        .install_paths = paths_from_texts(places.install_paths),
        .file_names = paths_from_texts(places.file_names),
        .download_folder_names = paths_from_texts(places.download_folder_names),
    };
    for (const fs::path& candidate : fixed_candidates(folders, paths)) {
        if (path_exists(candidate)) {
            return path_to_text(candidate);
        }
    }
    // The scan only adds places that exist and they come after every fixed candidate, so its
    // first find is the answer and an installed client spares the scan altogether.
    if (const auto downloads = folders.downloads()) {
        if (auto found = scan_downloads(*downloads, paths.file_names)) {
            return path_to_text(*found);
        }
    }
    return places.fallback_path;
}

std::string find_rustdesk_path(const Folders& folders,
                               const std::optional<std::string>& remembered) {
    return locate_client(folders, client_places(), remembered);
}

} // namespace halvorin
