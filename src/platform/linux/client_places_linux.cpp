#include "platform/client_places.h"

namespace halvorin {

const ClientPlaces& client_places() {
    static const ClientPlaces places{
        .file_names = {"halvorin", "rustdesk"},
        .install_paths = {"/opt/halvorin/halvorin", "/opt/halvorin/rustdesk", "/usr/bin/rustdesk"},
        .download_folder_names = {"Halvorin-Setup", "halvorin-receiver",
                                  "rustdesk-unsigned-windows-x86_64", "Halvorin"},
        .fallback_path = "/opt/halvorin/rustdesk",
        // The client on Linux keeps its settings directly in its folder, without "config".
        // Halvorin's build names its files after its own name; the older name stays written
        // for the builds that read that.
        .settings_files = {"rustdesk/RustDesk2.toml", "halvorin/RustDesk2.toml",
                           "halvorin/Halvorin2.toml"},
        .local_settings_files = {"rustdesk/RustDesk_local.toml", "halvorin/Halvorin_local.toml"},
        .peer_folders = {"rustdesk/peers", "halvorin/peers"},
    };
    return places;
}

} // namespace halvorin
