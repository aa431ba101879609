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
        .settings_files = {"rustdesk/RustDesk2.toml", "halvorin/RustDesk2.toml"},
    };
    return places;
}

} // namespace halvorin
