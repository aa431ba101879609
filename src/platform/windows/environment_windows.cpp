/*
 * Assembles the Windows implementations of the platform interfaces into one Environment. Each call
 * creates new objects, held by shared pointers, so two environments share none of them; the
 * protector is created with its default, empty entropy.
 */
#include "platform/environment.h"
#include "platform/windows/client_windows_windows.h"
#include "platform/windows/clock_windows.h"
#include "platform/windows/dpapi_secret_protector.h"
#include "platform/windows/folders_windows.h"
#include "platform/windows/processes_windows.h"
#include "platform/windows/system_random.h"

namespace halvorin {

Environment Environment::system() {
    return Environment{
        .folders = std::make_shared<WindowsFolders>(),
        .clock = std::make_shared<WindowsClock>(),
        .random = std::make_shared<SystemRandom>(),
        .secrets = std::make_shared<DpapiSecretProtector>(),
        .processes = std::make_shared<WindowsProcesses>(),
        .client_windows = std::make_shared<WindowsClientWindows>(),
    };
}

} // namespace halvorin
