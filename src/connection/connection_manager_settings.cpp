#include "connection/connection_manager.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/kept_aside.h"
#include "platform/program_file.h"

#include <system_error>

namespace halvorin {

namespace {

namespace fs = std::filesystem;

// text is the path as the operator gave it and appears in the messages. The return after the
// switch serves a value outside the four listed.
Result<void> check_client_file(const std::string& text, const fs::path& path) {
    if (text.empty()) {
        return fail("경로가 비어 있습니다.");
    }
    switch (inspect_program_file(path)) {
    case ProgramFile::Usable:
        return {};
    case ProgramFile::Missing:
        return fail("파일을 찾을 수 없습니다: " + text);
    case ProgramFile::NotAFile:
        return fail("실행 파일이 아닙니다: " + text);
    case ProgramFile::NotExecutable:
        return fail("실행 권한이 없는 파일입니다: " + text);
    }
    return fail("실행 파일이 아닙니다: " + text);
}

} // namespace

std::optional<fs::path> ConnectionManager::settings_path() const {
    auto folder = m_environment.folders->roaming_app_data();
    if (!folder) {
        return std::nullopt;
    }
    return *folder / application_folder_name / "settings.json";
}

// Settings that cannot be read are left out, never a reason not to start.
void ConnectionManager::load_settings() {
    const auto path = settings_path();
    if (!path) {
        return;
    }
    std::error_code error;
    if (!fs::exists(*path, error)) {
        return;
    }
    auto text = read_file(*path);
    Result<ProgramSettings> settings =
        text ? decode_settings(*text) : Result<ProgramSettings>(fail(text.error()));
    if (!settings) {
        report_problem("cannot read " + path_to_text(*path) + ": " + settings.error());
        m_unloadable_settings_need_copy = true;
        // m_settings stays as constructed, and the constructor goes on to look for the client.
        return;
    }
    m_settings = std::move(*settings);
}

Result<void> ConnectionManager::save_settings() {
    const auto path = settings_path();
    if (!path) {
        return fail("there is no folder for the program's files");
    }
    if (auto folder = create_private_folders(path->parent_path()); !folder) {
        return folder;
    }
    if (m_unloadable_settings_need_copy) {
        // If the old file cannot be kept, the save stops here and leaves the flag set, so the next
        // save tries again.
        if (auto kept =
                keep_aside(*path, m_environment.clock->now_local(), KeepAside::CopyElseMove);
            !kept) {
            return fail("cannot keep the unreadable settings aside: " + kept.error());
        }
        m_unloadable_settings_need_copy = false;
    }
    if (auto written = write_file_atomically(*path, encode_settings(m_settings)); !written) {
        return fail("cannot save " + path_to_text(*path) + ": " + written.error());
    }
    return {};
}

Result<void> ConnectionManager::choose_rustdesk_path(const std::string& path) {
    fs::path chosen = path_from_text(path);
    // Checked before anything is assigned, so a refused path leaves both the path in use and the
    // file alone.
    if (auto usable = check_client_file(path, chosen); !usable) {
        return usable;
    }
    // The next run starts wherever it is started from.
    std::error_code error;
    // A relative path depends on the current folder: bin/client chosen in /opt is kept as
    // /opt/bin/client. If the conversion fails, the path stays as given.
    if (fs::path absolute = fs::absolute(chosen, error); !error) {
        chosen = std::move(absolute);
    }
    // Set before the save, so the new path serves this run even when the save fails.
    m_rustdesk_path = path_to_text(chosen);
    m_settings.rustdesk_path = m_rustdesk_path;
    if (auto saved = save_settings(); !saved) {
        report_problem(saved.error());
        return fail("이번 실행에서만 이 경로를 씁니다. 설정을 저장하지 못했습니다: " +
                    saved.error());
    }
    return {};
}

Result<void> ConnectionManager::set_new_window_per_connection(bool on) {
    m_settings.new_window_per_connection = on;
    if (auto saved = save_settings(); !saved) {
        report_problem(saved.error());
        return fail("이번 실행에서만 이 설정을 씁니다. 설정을 저장하지 못했습니다: " +
                    saved.error());
    }
    return {};
}

} // namespace halvorin
