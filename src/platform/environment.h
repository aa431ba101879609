#pragma once

#include "platform/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvorin {

// The user's folders that the store, the locator and the client settings depend on.
// A folder that the system cannot name is std::nullopt and its users skip it.
class Folders {
public:
    virtual ~Folders() = default;
    virtual std::optional<std::filesystem::path> roaming_app_data() const = 0;
    virtual std::optional<std::filesystem::path> downloads() const = 0;
    virtual std::optional<std::filesystem::path> desktop() const = 0;
    virtual std::optional<std::filesystem::path> own_executable() const = 0;
};

struct LocalDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalDateTime now_local() const = 0;
    // A time that only goes forward, for telling how long something lasted.
    virtual std::chrono::milliseconds steady() const = 0;
};

class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void fill(std::span<std::uint8_t> bytes) = 0;
};

// Protects secrets for the current user; the protected form is printable text.
class SecretProtector {
public:
    virtual ~SecretProtector() = default;
    virtual Result<std::string> protect(std::string_view clear) = 0;
    virtual Result<std::string> unprotect(std::string_view protected_text) = 0;
};

// How a process that we started came to its end, as far as the system told us.
struct ProcessEnd {
    enum class Kind : std::uint8_t { Unknown, Exited, Signalled };
    Kind kind = Kind::Unknown;
    // The exit status, or the number of the signal.
    int code = 0;
};

class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    // Starts a program detached from us, never through a shell; yields its process id or the
    // system's description of the failure.
    virtual Result<std::uint32_t> start(const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments) = 0;
    virtual bool is_running(std::uint32_t pid) = 0;
    // Ends the process and returns once it is gone.
    virtual void kill(std::uint32_t pid) = 0;
    // How the process ended: Unknown while it runs, for a process that is not ours, and where
    // the system does not tell.
    virtual ProcessEnd end_of(std::uint32_t pid) = 0;
    // No session is held by the process any more: what was kept to watch it may go.
    virtual void release(std::uint32_t /*pid*/) {}
};

// A top-level window of another program.
struct ClientWindow {
    std::uint64_t handle = 0;
    std::string title;

    bool operator==(const ClientWindow&) const = default;
};

// A copy of the client that already runs takes over the sessions that a newly started client
// is asked for, shows each in a window of its own, and the new client ends at once. These find
// that copy and its windows.
class ClientWindows {
public:
    virtual ~ClientWindows() = default;
    // The process id of the copy that new clients hand their sessions to, when one runs.
    virtual std::optional<std::uint32_t> running_copy() = 0;
    // The process's open top-level windows, or std::nullopt where the system does not show us
    // its windows (a Wayland session).
    virtual std::optional<std::vector<ClientWindow>> open_windows(std::uint32_t pid) = 0;
    // Asks the window to close, as its close button does.
    virtual Result<void> close(std::uint64_t handle) = 0;
};

// The operating-system services the back end uses, injected so that tests can run in
// temporary folders with a fake client.
struct Environment {
    std::shared_ptr<Folders> folders;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<RandomSource> random;
    std::shared_ptr<SecretProtector> secrets;
    std::shared_ptr<ProcessControl> processes;
    // Left empty, no running copy is ever found.
    std::shared_ptr<ClientWindows> client_windows;

    // The real services of this machine.
    static Environment system();
};

// The folder under the roaming application-data folder that holds our own files.
inline constexpr std::string_view application_folder_name = "Halvorin Manager";

} // namespace halvorin
