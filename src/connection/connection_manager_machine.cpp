#include "connection/connection_manager.h"
#include "connection/machine_id.h"
#include "connection/uuid.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/kept_aside.h"

#include <system_error>

namespace halvorin {

namespace fs = std::filesystem;

std::optional<fs::path> ConnectionManager::machine_id_path() const {
    auto folder = m_environment.folders->roaming_app_data();
    if (!folder) {
        return std::nullopt;
    }
    return *folder / application_folder_name / machine_id_file_name;
}

const std::string& ConnectionManager::machine_id() {
    if (!m_machine_id) {
        m_machine_id = kept_machine_id();
    }
    return *m_machine_id;
}

// An id that cannot be kept still serves this run, which the service then takes for a
// machine of its own: never a reason to refuse a sign-in.
std::string ConnectionManager::kept_machine_id() {
    const auto path = machine_id_path();
    if (!path) {
        report_problem("there is no folder for the program's files: the machine id serves this "
                       "run only");
        return make_uuid_v4(*m_environment.random);
    }
    std::error_code error;
    if (fs::exists(fs::symlink_status(*path, error))) {
        auto text = read_file(*path);
        if (text) {
            if (auto id = machine_id_from_text(*text)) {
                return std::move(*id);
            }
        }
        report_problem("cannot read " + path_to_text(*path) + ": " +
                       (text ? std::string("it holds no machine id") : text.error()) +
                       "; a new one is made");
        if (auto kept = keep_aside(*path, m_environment.clock->now_local(), KeepAside::Move);
            !kept) {
            report_problem("cannot keep " + path_to_text(*path) + " aside: " + kept.error() +
                           "; the machine id serves this run only");
            return make_uuid_v4(*m_environment.random);
        }
    }
    std::string id = make_uuid_v4(*m_environment.random);
    auto saved = create_private_folders(path->parent_path());
    if (saved) {
        saved = create_private_file(*path, machine_id_file_text(id));
    }
    if (!saved) {
        // Another copy starting at the same moment may have made it first.
        if (auto text = read_file(*path)) {
            if (auto theirs = machine_id_from_text(*text)) {
                return std::move(*theirs);
            }
        }
        report_problem("cannot save " + path_to_text(*path) + ": " + saved.error() +
                       "; the machine id serves this run only");
    }
    return id;
}

} // namespace halvorin
