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
        // Halvorin's build names its files after its own name; the older name stays written
        // for the builds that read that.
        .settings_files = {"RustDesk\\config\\RustDesk2.toml", "Halvorin\\config\\RustDesk2.toml",
                           "Halvorin\\config\\Halvorin2.toml"},
        .local_settings_files = {"RustDesk\\config\\RustDesk_local.toml",
                                 "Halvorin\\config\\Halvorin_local.toml"},
        .peer_folders = {"RustDesk\\config\\peers", "Halvorin\\config\\peers"},
    };
    return places;
}

} // namespace halvorin
