#include "connection/connection_manager.h"

#include "connection/client_locator.h"
#include "connection/connection_json_reader.h"
#include "connection/connection_json_writer.h"
#include "connection/pc_tags.h"
#include "connection/stored_password.h"
#include "connection/uuid.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/kept_aside.h"
#include "platform/memory.h"

#include <algorithm>
#include <system_error>

namespace halvorin {

namespace {

// The client is given the ID without blanks, so blanks alone do not make it another PC.
bool same_client_id(std::string_view a, std::string_view b) {
    std::string left(a);
    std::string right(b);
    std::erase(left, ' ');
    std::erase(right, ' ');
    return left == right;
}

} // namespace

ConnectionManager::ConnectionManager(Environment environment, ServerSettings server)
    : m_environment(std::move(environment)), m_server(std::move(server)) {
    load_settings();
    m_rustdesk_path = find_rustdesk_path(*m_environment.folders, m_settings.rustdesk_path);
    load_saved_list();
    // Reading a list of thousands leaves more memory free than the list itself takes.
    return_free_memory();
}

// After release_processes() no session is tracked, so nothing is ended here.
ConnectionManager::~ConnectionManager() {
    stop_all_processes();
}

std::optional<std::filesystem::path> ConnectionManager::config_path() const {
    auto folder = m_environment.folders->roaming_app_data();
    if (!folder) {
        return std::nullopt;
    }
    return *folder / application_folder_name / "connections.json";
}

void ConnectionManager::load_saved_list() {
    const auto path = config_path();
    if (!path) {
        return;
    }
    // Nothing there, or a link to a file not made yet; a path we may not even look at is
    // reported like a file we cannot read.
    std::error_code error;
    if (!std::filesystem::exists(*path, error) && !error) {
        return;
    }
    const std::string where = path_to_text(*path);
    auto text = read_file(*path);
    // The list is still empty here, so the records read minus the records stored are the repeated
    // ones: five records with four different ids give 1.
    const auto loaded =
        text ? load_list(*text, PasswordForm::Protected) : Result<std::size_t>(fail(text.error()));
    if (!loaded) {
        m_saved_file_needs_keeping = true;
        report_problem("cannot read " + where + ": " + loaded.error() +
                       "; the list starts empty and the file is kept aside before it is replaced");
    } else if (const std::size_t repeated = *loaded - m_connections.size(); repeated > 0) {
        // The first save would drop them for good.
        m_saved_file_needs_keeping = true;
        report_problem(where + " holds records with the same id; only the last of each is used (" +
                       std::to_string(repeated) +
                       " dropped), and the file is kept aside before it is replaced");
    }
}

PcConnection ConnectionManager::add_connection(std::string name, std::string rustdesk_id,
                                               std::optional<std::string> password,
                                               bool auto_connect, std::vector<std::string> tags) {
    PcConnection connection =
        new_record(std::move(name), std::move(rustdesk_id), std::move(password), auto_connect);
    connection.tags = std::move(tags);
    m_connections.put(connection);
    save();
    return connection;
}

PcConnection ConnectionManager::new_record(std::string name, std::string rustdesk_id,
                                           std::optional<std::string> password, bool auto_connect) {
    PcConnection connection{
        .id = make_uuid_v4(*m_environment.random),
        .name = std::move(name),
        .rustdesk_id = std::move(rustdesk_id),
        .password = std::move(password),
        .auto_connect = auto_connect,
        .status = ConnectionStatus::disconnected(),
        .reconnect_attempts = 0,
        .last_connected = std::nullopt,
        .tags = {},
    };
    m_unreadable_passwords.erase(connection.id);
    return connection;
}

Result<PcConnection> ConnectionManager::update_connection(const std::string& id,
                                                          ConnectionChange change) {
    PcConnection* record = m_connections.find(id);
    if (record == nullptr) {
        return fail("Connection not found");
    }
    const bool new_password = change.password && !change.password->empty();
    if (new_password && change.clear_password) {
        return fail("새 비밀번호와 비밀번호 지우기를 함께 쓸 수 없습니다.");
    }
    if (m_sessions.contains(id) && !same_client_id(record->rustdesk_id, change.rustdesk_id)) {
        return fail("연결 중인 PC의 RustDesk ID는 바꿀 수 없습니다. 먼저 연결을 해제해 주세요.");
    }
    record->name = std::move(change.name);
    record->rustdesk_id = std::move(change.rustdesk_id);
    record->auto_connect = change.auto_connect;
    if (change.tags) {
        record->tags = std::move(*change.tags);
    }
    if (new_password || change.clear_password) {
        record->password = new_password ? std::move(change.password) : std::nullopt;
        // The kept value is replaced by the operator's own choice.
        m_unreadable_passwords.erase(id);
    }
    const PcConnection updated = *record;
    save();
    return updated;
}

Result<void> ConnectionManager::remove_connection(const std::string& id) {
    (void)stop_connection(id);
    if (!m_connections.erase(id)) {
        return fail("Connection not found");
    }
    m_unreadable_passwords.erase(id);
    m_tabs_left_open.erase(id);
    save();
    return {};
}

std::vector<PcConnection> ConnectionManager::get_connections() const {
    return {m_connections.begin(), m_connections.end()};
}

ListChangeSet ConnectionManager::changes_since(std::uint64_t revision) {
    return m_list_changes.since(revision, m_connections,
                                [this](const std::string& id) { return tab_left_open(id); });
}

// Does not save: the merged records reach the file at the next save(). Text that fails to decode
// leaves the list as it was.
Result<void> ConnectionManager::load_from_json(std::string_view text) {
    if (auto loaded = load_list(text, PasswordForm::Clear); !loaded) {
        return fail(loaded.error());
    }
    return {};
}

Result<void> ConnectionManager::load_from_json_file(const std::string& path) {
    auto text = read_file(path_from_text(path));
    if (!text) {
        return fail("설정 파일을 읽을 수 없습니다: " + text.error());
    }
    // Editors on Windows like to start a UTF-8 file with a byte-order mark.
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    std::string_view json = *text;
    if (json.starts_with(byte_order_mark)) {
        json.remove_prefix(byte_order_mark.size());
    }
    return load_from_json(json);
}

Result<std::size_t> ConnectionManager::load_list(std::string_view text, PasswordForm form) {
    auto decoded = decode_connections(text);
    if (!decoded) {
        return fail(decoded.error());
    }
    for (PcConnection& connection : *decoded) {
        store_loaded(std::move(connection), form);
    }
    // The loop moved the records' contents out but left the vector's length, so repeated ids are
    // counted too.
    return decoded->size();
}

void ConnectionManager::store_loaded(PcConnection connection, PasswordForm form) {
    connection.status = ConnectionStatus::disconnected();
    connection.reconnect_attempts = 0;
    connection.tags = cleaned_tags(connection.tags);
    // Only our own file holds protected values; an import's text is the password itself,
    // whatever it starts with.
    if (form == PasswordForm::Protected) {
        LoadedPassword password = read_stored_password(*m_environment.secrets, connection.password);
        connection.password = std::move(password.clear);
        if (password.unreadable) {
            m_unreadable_passwords.insert_or_assign(connection.id, std::move(*password.unreadable));
        } else {
            m_unreadable_passwords.erase(connection.id);
        }
    } else {
        m_unreadable_passwords.erase(connection.id);
    }
    m_connections.put(std::move(connection));
}

Result<std::string>
ConnectionManager::to_json(PasswordForm form,
                           const std::optional<std::vector<std::string>>& only) const {
    std::vector<PcConnection> connections = get_connections();
    if (only) {
        for (const std::string& id : *only) {
            if (m_connections.find(id) == nullptr) {
                return fail("Connection not found: " + id);
            }
        }
        std::erase_if(connections, [&](const PcConnection& connection) {
            return std::ranges::find(*only, connection.id) == only->end();
        });
    }
    if (form == PasswordForm::Protected) {
        for (PcConnection& connection : connections) {
            if (connection.password) {
                auto sealed = protect_password(*m_environment.secrets, *connection.password);
                if (!sealed) {
                    return fail("cannot protect a password: " + sealed.error());
                }
                connection.password = std::move(*sealed);
            } else if (auto kept = m_unreadable_passwords.find(connection.id);
                       kept != m_unreadable_passwords.end()) {
                connection.password = kept->second;
            }
        }
    }
    return encode_connections(connections, JsonLayout::Indented);
}

Result<void> ConnectionManager::write_list(const std::filesystem::path& path) {
    if (auto folder = create_private_folders(path.parent_path()); !folder) {
        return folder;
    }
    // Built before the old file is touched, since keep_aside() may move it away: if protection
    // fails, the file stays in place.
    auto text = to_json(PasswordForm::Protected);
    if (!text) {
        return fail(text.error());
    }
    if (m_saved_file_needs_keeping) {
        // Without it what we could not read would be lost for good.
        if (auto kept = keep_aside(path, m_environment.clock->now_local(), KeepAside::CopyElseMove);
            !kept) {
            return fail("cannot keep the unreadable list aside: " + kept.error());
        }
        // Cleared once the old file is kept, even if the write below fails, so a retry does not
        // keep it a second time.
        m_saved_file_needs_keeping = false;
    }
    return write_file_atomically(path, *text, NewFileAccess::OwnerOnly);
}

void ConnectionManager::save() {
    const auto path = config_path();
    if (!path) {
        return;
    }
    const Result<void> written = write_list(*path);
    // Held apart from m_save_failure, which take_save_failure() empties; retry_failed_save() must
    // still know of the failure after that.
    m_last_save_failed = !written.ok();
    if (!written) {
        m_save_failure = "cannot save " + path_to_text(*path) + ": " + written.error();
        report_problem(*m_save_failure);
    } else {
        m_save_failure.reset();
    }
}

void ConnectionManager::retry_failed_save() {
    if (m_last_save_failed) {
        save();
    }
}

} // namespace halvorin
