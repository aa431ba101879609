/*
 * Holds one fixed table of the names and paths under which the client may be found, with its
 * settings files. The table is a function-local static, built on the first call and shared by
 * later callers through a const reference.
 */
#include "platform/client_places.h"

namespace halvorin {

const ClientPlaces& client_places() {
    static const ClientPlaces places{
        .file_names = {"Halvorin.exe", "rustdesk.exe"},
        // Literal paths on drive C:, not derived from the program-files folder.
        .install_paths = {"C:\\Program Files\\Halvorin\\Halvorin.exe",
                          "C:\\Program Files\\Halvorin\\rustdesk.exe",
                          "C:\\Program Files\\RustDesk\\rustdesk.exe"},
        .download_folder_names = {"Halvorin-Setup", "halvorin-receiver",
                                  "rustdesk-unsigned-windows-x86_64", "Halvorin"},
        .fallback_path = "C:\\Program Files\\Halvorin\\rustdesk.exe",
        .settings_files = {"RustDesk\\config\\RustDesk2.toml", "Halvorin\\config\\RustDesk2.toml"},
    };
    return places;
}

} // namespace halvorin
