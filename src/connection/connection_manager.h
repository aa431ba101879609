#pragma once

#include "connection/connection_store.h"
#include "connection/pc_connection.h"
#include "connection/server_config.h"
#include "platform/environment.h"
#include "platform/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace halvorin {

// Passwords in connections.json are protected; the export carries them in clear.
enum class PasswordForm { Protected, Clear };

// The one store of saved PCs, the client's path and the client processes of this run.
// It takes no lock of its own: the caller serialises every operation.
class ConnectionManager {
  public:
    // Finds the client, then loads connections.json; a list that cannot be loaded is empty.
    explicit ConnectionManager(Environment environment,
                               ServerSettings server = built_in_server_settings());
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;
    ~ConnectionManager();

    std::optional<std::filesystem::path> config_path() const;

    PcConnection add_connection(std::string name, std::string rustdesk_id,
                                std::optional<std::string> password, bool auto_connect);
    Result<void> remove_connection(const std::string& id);
    // In the order the PCs joined the list.
    std::vector<PcConnection> get_connections() const;
    // An import: adds or replaces records by id; every password is taken as written.
    Result<void> load_from_json(std::string_view text);
    Result<std::string> to_json(PasswordForm form) const;
    // A failure is reported on standard error and the save is tried again at the next change.
    void save();
    // At the end of a run: the last chance for a save that failed.
    void retry_failed_save();

    // Sessions and the client.
    Result<PcConnection> start_connection(const std::string& id);
    Result<PcConnection> start_file_transfer(const std::string& id);
    Result<PcConnection> stop_connection(const std::string& id);
    std::vector<PcConnection> start_all();
    std::vector<PcConnection> stop_all();
    std::vector<PcConnection> check_health();
    // Kills every client process of this run and marks its PC disconnected.
    void stop_all_processes();
    // Lets every client of this run outlive the manager, for one-shot tools.
    void release_processes() { m_process_ids.clear(); }

    const std::string& rustdesk_path() const { return m_rustdesk_path; }
    void set_rustdesk_path(std::string path) { m_rustdesk_path = std::move(path); }
    const ConnectionStore& connections_by_id() const { return m_connections; }
    const std::unordered_map<std::string, std::uint32_t>& process_ids() const {
        return m_process_ids;
    }

  private:
    void load_saved_list();
    bool client_exists() const;
    Result<std::uint32_t> launch_client(std::string_view mode, const PcConnection& connection);
    Result<void> load_list(std::string_view text, PasswordForm form);
    void store_loaded(PcConnection connection, PasswordForm form);
    Result<void> write_list(const std::filesystem::path& path);

    Environment m_environment;
    ServerSettings m_server;
    std::string m_rustdesk_path;
    ConnectionStore m_connections;
    std::unordered_map<std::string, std::uint32_t> m_process_ids;
    // Protected passwords that this user cannot unprotect, kept as they were so that saving
    // does not lose them; their records carry no password meanwhile.
    std::unordered_map<std::string, std::string> m_unreadable_passwords;
    // The saved list could not be read at start; keep it aside before it is first replaced.
    bool m_unloadable_file_needs_copy = false;
    bool m_last_save_failed = false;
};

} // namespace halvorin
