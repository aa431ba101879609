/*
 * Assembles the Linux Environment from shared implementations of its interfaces. The folders
 * object is asked first, because its configuration folder fixes the path of the key file. The
 * secret protector receives that path and the same clock object that the Environment holds.
 */
#include "platform/environment.h"
#include "platform/linux/client_windows_linux.h"
#include "platform/linux/clock_linux.h"
#include "platform/linux/folders_linux.h"
#include "platform/linux/processes_linux.h"
#include "platform/linux/sodium_random.h"
#include "platform/linux/sodium_secret_protector.h"

namespace halvorin {

Environment Environment::system() {
    auto folders = std::make_shared<LinuxFolders>();
    auto clock = std::make_shared<LinuxClock>();
    std::optional<std::filesystem::path> key_file;
    // Without a configuration folder key_file stays nullopt and is passed on that way.
    if (auto config = folders->roaming_app_data()) {
        key_file = *config / application_folder_name / "secret.key";
    }
    return Environment{
        .folders = folders,
        .clock = clock,
        .random = std::make_shared<SodiumRandom>(),
        .secrets = std::make_shared<SodiumSecretProtector>(std::move(key_file), clock),
        .processes = std::make_shared<LinuxProcesses>(),
        .client_windows = std::make_shared<LinuxClientWindows>(),
    };
}

} // namespace halvorin
