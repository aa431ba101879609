#pragma once

#include "connection/client_peers.h"
#include "connection/connection_store.h"
#include "connection/list_changes.h"
#include "connection/online_states.h"
#include "connection/pc_connection.h"
#include "connection/pc_csv.h"
#include "connection/program_settings.h"
#include "connection/server_config.h"
#include "connection/session_tracking.h"
#include "platform/environment.h"
#include "platform/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace halvorin {

// Passwords in connections.json are protected; the export carries them in clear.
enum class PasswordForm { Protected, Clear };

// What the operator may change of a saved PC. No password (or an empty one) keeps the stored
// password; `clear_password` removes it.
struct ConnectionChange {
    std::string name;
    std::string rustdesk_id;
    std::optional<std::string> password;
    bool clear_password = false;
    bool auto_connect = false;
    // Checked already (pc_tags.h); none keeps the PC's tags.
    std::optional<std::vector<std::string>> tags;
};

// What a CSV import did, or would do on a dry run: rows whose RustDesk ID the list (or an
// earlier row) already holds are duplicates, unless they update the PC that has it.
struct CsvImportReport {
    std::size_t added = 0;
    std::size_t updated = 0;
    std::vector<CsvRefusal> refused;
    struct Duplicate {
        std::size_t line = 0;
        std::string rustdesk_id;
    };
    std::vector<Duplicate> duplicates;
};

struct KnownClientPeer {
    ClientPeer peer;
    bool in_list = false;
};

// The one store of saved PCs, the client's path and the client processes of this run.
// It takes no lock of its own: the caller serialises every operation.
class ConnectionManager {
  public:
    // Reads settings.json, finds the client (the remembered one first), then loads
    // connections.json; a file that cannot be loaded leaves its part empty.
    explicit ConnectionManager(Environment environment,
                               ServerSettings server = built_in_server_settings());
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;
    ~ConnectionManager();

    std::optional<std::filesystem::path> config_path() const;
    std::optional<std::filesystem::path> settings_path() const;
    std::optional<std::filesystem::path> machine_id_path() const;

    // `tags` are checked already (pc_tags.h).
    PcConnection add_connection(std::string name, std::string rustdesk_id,
                                std::optional<std::string> password, bool auto_connect,
                                std::vector<std::string> tags = {});
    // Each PC gains the tags it lacks, or loses these, in one save; answers the PCs changed.
    // Refuses, changing nothing, an unknown id or a PC that would hold more than 20 tags.
    Result<std::vector<PcConnection>> add_tags(const std::vector<std::string>& ids,
                                               const std::vector<std::string>& tags);
    Result<std::vector<PcConnection>> remove_tags(const std::vector<std::string>& ids,
                                                  const std::vector<std::string>& tags);
    // Keeps the record's id, place, status and history; refuses another client ID while the
    // PC's session runs, as that session was started with the old one.
    Result<PcConnection> update_connection(const std::string& id, ConnectionChange change);
    Result<void> remove_connection(const std::string& id);
    // In the order the PCs joined the list.
    std::vector<PcConnection> get_connections() const;
    // What changed in that list since the answer numbered `revision` (list_changes.h).
    ListChangeSet changes_since(std::uint64_t revision);
    // An import: adds or replaces records by id; every password is taken as written.
    Result<void> load_from_json(std::string_view text);
    // The same from a file, such as our own export, that the operator chose.
    Result<void> load_from_json_file(const std::string& path);
    // The list, or with `only` those of its records (an unknown id fails), in the list's order.
    Result<std::string> to_json(PasswordForm form,
                                const std::optional<std::vector<std::string>>& only = {}) const;
    // A CSV file of PCs (`pc_csv.h`), added in one save unless `dry_run`; with `update` a row
    // whose RustDesk ID the list holds updates that PC.
    Result<CsvImportReport> import_csv(const std::string& path, bool update, bool dry_run);
    // With passwords the file is readable by the operator only.
    Result<void> export_csv(const std::string& path, bool with_passwords) const;
    // The PCs the installed client remembers, marked when the list holds their ID.
    std::vector<KnownClientPeer> client_peers() const;
    // Adds the client's peers with these IDs that the list does not hold yet, without password;
    // returns those added.
    std::vector<PcConnection> add_client_peers(const std::vector<std::string>& ids);
    // A failure is reported on standard error and the save is tried again at the next change.
    void save();
    // At the end of a run: the last chance for a save that failed.
    void retry_failed_save();
    // What the last save said when it failed and no save has succeeded since, once: for a
    // caller that must answer for the change it asked for.
    std::optional<std::string> take_save_failure() { return std::exchange(m_save_failure, {}); }

    // Sessions and the client.
    Result<PcConnection> start_connection(const std::string& id);
    Result<PcConnection> start_file_transfer(const std::string& id);
    Result<PcConnection> stop_connection(const std::string& id);
    std::vector<PcConnection> start_all();
    std::vector<PcConnection> stop_all();
    // Marks the sessions that ended; starts again those of PCs with auto_connect.
    std::vector<PcConnection> check_health();
    // Ends every session of this run and marks its PC disconnected.
    void stop_all_processes();
    // The sessions that stop_all_processes would end now: those whose client still runs, or
    // whose client may have handed them to a running copy.
    std::size_t running_session_count();
    // Lets every client of this run outlive the manager, for one-shot tools.
    void release_processes() { m_sessions.clear(); }

    const std::string& rustdesk_path() const { return m_rustdesk_path; }
    // For this run only, unchecked.
    void set_rustdesk_path(std::string path) { m_rustdesk_path = std::move(path); }
    // The operator's choice of client: checked, used from now on and remembered in
    // settings.json for the next runs. A path that cannot be started changes nothing.
    Result<void> choose_rustdesk_path(const std::string& path);
    // Whether the client path leads anywhere, as the launcher tests it.
    bool rustdesk_path_exists() const { return client_exists(); }
    const ProgramSettings& settings() const { return m_settings; }
    // Whether each remote-control session opens in a client window of its own.
    bool new_window_per_connection() const { return m_settings.new_window_per_connection; }
    // Used from now on and remembered in settings.json; one that cannot be saved serves this
    // run and says so.
    Result<void> set_new_window_per_connection(bool on);
    const ConnectionStore& connections_by_id() const { return m_connections; }
    // This copy's random id for the account service, made at the first ask and kept in
    // machine-id beside connections.json; one that cannot be kept serves this run.
    const std::string& machine_id();
    // Connection id to the process that holds its session: our client or a running copy.
    std::unordered_map<std::string, std::uint32_t> process_ids() const;
    // Whether each PC is online, by record id: in the window from what the last query found (a
    // new one starting in the background when due, the PCs `first_ids` names first), else asked
    // and waited for.
    std::vector<std::pair<std::string, OnlineState>>
    online_states(const std::vector<std::string>& first_ids);
    // The same as a change of the answer numbered `revision`: the PCs whose state differs from
    // it, or every PC (`whole`) when that answer is not the last one or the list's PCs changed.
    struct OnlineChangeSet {
        std::uint64_t revision = 0;
        bool whole = true;
        std::vector<std::pair<std::string, OnlineState>> states;
    };
    OnlineChangeSet online_states_since(const std::vector<std::string>& first_ids,
                                        std::uint64_t revision);
    // The window's commands must never wait for the network.
    void ask_online_in_background() { m_online_in_background = true; }
    // The PC's session was stopped while its tab stayed open in a client window that other
    // PCs' tabs share, until it is started again.
    bool tab_left_open(const std::string& id) const { return m_tabs_left_open.contains(id); }

  private:
    void load_settings();
    Result<void> save_settings();
    void load_saved_list();
    bool client_exists() const;
    Result<std::uint32_t> launch_client(std::string_view mode, const PcConnection& connection);
    ClientView client_view();
    // The copy's remote-desktop windows, which a session started now may join as a tab.
    std::vector<std::uint64_t> copy_windows_now();
    void track(const std::string& id, std::uint32_t pid, bool reconnect_try,
               std::vector<std::uint64_t> copy_windows);
    void forget_session(const std::string& id);
    void release_unless_held(std::uint32_t pid);
    bool held_by_other_session(const std::string& id, std::uint32_t pid, std::uint64_t window,
                               ClientView& client);
    void end_session(const std::string& id, const TrackedSession& session, ClientView& client);
    void session_ended(PcConnection& record, const TrackedSession& session,
                       const SessionVerdict& verdict);
    void reconnect(PcConnection& record, bool after_failed_try);
    // How many records the text held.
    Result<std::size_t> load_list(std::string_view text, PasswordForm form);
    void store_loaded(PcConnection connection, PasswordForm form);
    using TagChange = std::function<Result<std::vector<std::string>>(const PcConnection&)>;
    Result<std::vector<PcConnection>> retag(const std::vector<std::string>& ids,
                                            const TagChange& change);
    PcConnection new_record(std::string name, std::string rustdesk_id,
                            std::optional<std::string> password, bool auto_connect);
    // RustDesk ID without blanks to the record's id.
    std::unordered_map<std::string, std::string> records_by_rustdesk_id() const;
    Result<void> write_list(const std::filesystem::path& path);
    std::string kept_machine_id();

    Environment m_environment;
    ServerSettings m_server;
    ProgramSettings m_settings;
    // settings.json could not be read at start; keep it aside before it is first replaced.
    bool m_unloadable_settings_need_copy = false;
    std::string m_rustdesk_path;
    ConnectionStore m_connections;
    std::unordered_map<std::string, TrackedSession> m_sessions;
    std::unordered_set<std::string> m_tabs_left_open;
    ListChanges m_list_changes;
    std::unique_ptr<OnlineStates> m_online;
    // The last answer of online_states_since and its number.
    std::vector<std::pair<std::string, OnlineState>> m_online_answered;
    std::uint64_t m_online_revision = 0;
    bool m_online_in_background = false;
    // Auto-reconnect tries of each PC that failed in a row, each within a minute of its start.
    std::unordered_map<std::string, unsigned> m_failed_tries;
    // Protected passwords that this user cannot unprotect, kept as they were so that saving
    // does not lose them; their records carry no password meanwhile.
    std::unordered_map<std::string, std::string> m_unreadable_passwords;
    // The saved list could not be read whole at start (unreadable, or records with the same
    // id); keep it aside before it is first replaced.
    bool m_saved_file_needs_keeping = false;
    bool m_last_save_failed = false;
    std::optional<std::string> m_machine_id;
    std::optional<std::string> m_save_failure;
};

} // namespace halvorin
