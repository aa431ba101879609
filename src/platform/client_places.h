#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace halvorin {

// Where this system's client is installed and keeps its settings.
struct ClientPlaces {
    // Client file names, in the order the locator tries them.
    std::vector<std::string> file_names;
    // Installation paths, in order.
    std::vector<std::string> install_paths;
    // Folders inside Downloads and Desktop that may hold a downloaded or unpacked client.
    std::vector<std::string> download_folder_names;
    // Used when no candidate exists.
    std::string fallback_path;
    // The client's settings files, relative to the roaming application-data folder, in the
    // order they are brought to the operator's server.
    std::vector<std::filesystem::path> settings_files;
    // The client's local settings file of each client folder, relative to the same folder.
    std::vector<std::filesystem::path> local_settings_files;
    // The folder of each client folder that holds one settings file per peer, named after its
    // ID, relative to the same folder.
    std::vector<std::filesystem::path> peer_folders;
};

const ClientPlaces& client_places();

} // namespace halvorin
