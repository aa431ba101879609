#pragma once

#include "connection/pc_connection.h"
#include "platform/environment.h"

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
    LocalDateTime now_local() const override { return time; }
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
    }
};

// The real services with every folder inside one temporary folder.
struct TestEnvironment {
    TemporaryFolder root;
    std::shared_ptr<FixedFolders> folders = std::make_shared<FixedFolders>();
    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
    std::shared_ptr<RecordingProcesses> processes = std::make_shared<RecordingProcesses>();
    std::shared_ptr<SecretProtector> secrets;

    TestEnvironment();
    std::filesystem::path app_folder() const;
    std::filesystem::path list_file() const;
    Environment environment() const;
};

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, std::string_view text);

// Whether this process can make a new file in `folder`, whatever its permissions say.
bool can_create_file_in(const std::filesystem::path& folder);

// The permissions that this system shows for a file made with NewFileAccess::OwnerOnly.
std::filesystem::perms owner_only_permissions();

} // namespace halvorin::testing
