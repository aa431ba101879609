#pragma once

#include "connection/pc_connection.h"
#include "platform/environment.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace halvorin {

inline void PrintTo(const ConnectionStatus& status, std::ostream* out) {
    *out << status_kind_name(status.kind());
    if (status.is(ConnectionStatus::Kind::Error)) {
        *out << "(" << status.error_text() << ")";
    }
}

} // namespace halvorin

namespace halvorin::testing {

// A fresh folder under the system's temporary folder, removed with the object.
class TemporaryFolder {
public:
    TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

class FixedFolders final : public Folders {
public:
    std::optional<std::filesystem::path> roaming;
    std::optional<std::filesystem::path> downloads_folder;
    std::optional<std::filesystem::path> desktop_folder;
    std::optional<std::filesystem::path> executable;

    std::optional<std::filesystem::path> roaming_app_data() const override { return roaming; }
    std::optional<std::filesystem::path> downloads() const override { return downloads_folder; }
    std::optional<std::filesystem::path> desktop() const override { return desktop_folder; }
    std::optional<std::filesystem::path> own_executable() const override { return executable; }
};

class FixedClock final : public Clock {
public:
    LocalDateTime time{2024, 3, 5, 14, 7, 9};
    // Moved on by hand.
    std::chrono::milliseconds steady_time{0};
    LocalDateTime now_local() const override { return time; }
    std::chrono::milliseconds steady() const override { return steady_time; }
};

// Records the process calls it gets; every started process counts as running until killed.
class RecordingProcesses final : public ProcessControl {
public:
    struct Start {
        std::filesystem::path program;
        std::vector<std::string> arguments;
    };
    std::vector<Start> starts;
    std::vector<std::uint32_t> kills;
    std::vector<std::uint32_t> probes;
    std::map<std::uint32_t, bool> running;
    std::map<std::uint32_t, ProcessEnd> ends;
    std::uint32_t next_pid = 1000;
    std::optional<std::string> start_failure;

    Result<std::uint32_t> start(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments) override {
        starts.push_back({program, arguments});
        if (start_failure) {
            return fail(*start_failure);
        }
        running[next_pid] = true;
        return next_pid++;
    }
    bool is_running(std::uint32_t pid) override {
        probes.push_back(pid);
        return running[pid];
    }
    void kill(std::uint32_t pid) override {
        kills.push_back(pid);
        running[pid] = false;
        ends[pid] = {ProcessEnd::Kind::Signalled, 9};
    }
    ProcessEnd end_of(std::uint32_t pid) override {
        const auto end = ends.find(pid);
        return end != ends.end() ? end->second : ProcessEnd{};
    }
    // The client ends by itself with this status.
    void exits(std::uint32_t pid, int status) {
        running[pid] = false;
        ends[pid] = {ProcessEnd::Kind::Exited, status};
    }
};

// A running copy of the client and windows, set by the test; records the windows it closes.
class RecordingClientWindows final : public ClientWindows {
public:
    std::optional<std::uint32_t> copy;
    // Processes whose windows cannot be listed are left out.
    std::map<std::uint32_t, std::vector<ClientWindow>> windows;
    std::vector<std::uint64_t> closed;
    std::uint64_t next_handle = 1;

    std::uint64_t open(std::uint32_t pid, std::string title) {
        windows[pid].push_back({next_handle, std::move(title)});
        return next_handle++;
    }
    std::vector<std::string> titles(std::uint32_t pid) const {
        std::vector<std::string> found;
        if (const auto listed = windows.find(pid); listed != windows.end()) {
            for (const ClientWindow& window : listed->second) {
                found.push_back(window.title);
            }
        }
        return found;
    }

    std::optional<std::uint32_t> running_copy() override { return copy; }
    std::optional<std::vector<ClientWindow>> open_windows(std::uint32_t pid) override {
        const auto listed = windows.find(pid);
        if (listed == windows.end()) {
            return std::nullopt;
        }
        return listed->second;
    }
    Result<void> close(std::uint64_t handle) override {
        closed.push_back(handle);
        for (auto& [pid, listed] : windows) {
            std::erase_if(listed, [&](const ClientWindow& w) { return w.handle == handle; });
        }
        return {};
    }
};

// The real services with every folder inside one temporary folder.
struct TestEnvironment {
    TemporaryFolder root;
    std::shared_ptr<FixedFolders> folders = std::make_shared<FixedFolders>();
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
    std::shared_ptr<RecordingProcesses> processes = std::make_shared<RecordingProcesses>();
    std::shared_ptr<RecordingClientWindows> client_windows =
        std::make_shared<RecordingClientWindows>();
    std::shared_ptr<SecretProtector> secrets;

    TestEnvironment();
    std::filesystem::path app_folder() const;
    std::filesystem::path list_file() const;
    Environment environment() const;
};

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, std::string_view text);
// A file that the system will start as a program, as far as its permissions go.
void write_program(const std::filesystem::path& path);

// Whether this process can make a new file in `folder`, whatever its permissions say.
bool can_create_file_in(const std::filesystem::path& folder);

// The permissions that this system shows for a file made with NewFileAccess::OwnerOnly.
std::filesystem::perms owner_only_permissions();

} // namespace halvorin::testing
