// The list to and from CSV files, for spreadsheets and other tools.
#include "connection/connection_manager.h"
#include "platform/files.h"

#include <filesystem>
#include <system_error>
#include <unordered_set>

namespace halvorin {

namespace {

std::string without_blanks(std::string text) {
    std::erase(text, ' ');
    return text;
}

Result<std::string> read_csv_file(const std::string& path) {
    const auto file = path_from_text(path);
    std::error_code error;
    if (const auto size = std::filesystem::file_size(file, error);
        !error && size > most_csv_file_bytes) {
        return fail("CSV 파일이 너무 큽니다: " + std::to_string(size >> 20U) + " MB (" +
                    std::to_string(most_csv_file_bytes >> 20U) + " MB까지 읽습니다)");
    }
    auto bytes = read_file(file, most_csv_file_bytes);
    if (!bytes) {
        return fail("CSV 파일을 읽을 수 없습니다: " + bytes.error());
    }
    return csv_text_from_file(*bytes);
}

} // namespace

std::unordered_map<std::string, std::string> ConnectionManager::records_by_rustdesk_id() const {
    std::unordered_map<std::string, std::string> found;
    for (const PcConnection& record : m_connections) {
        found.emplace(without_blanks(record.rustdesk_id), record.id);
    }
    return found;
}

Result<CsvImportReport> ConnectionManager::import_csv(const std::string& path, bool update,
                                                      bool dry_run) {
    const auto text = read_csv_file(path);
    if (!text) {
        return fail(text.error());
    }
    auto read = pcs_from_csv(*text);
    if (!read) {
        return fail(read.error());
    }
    CsvImportReport report;
    report.refused = std::move(read->refused);
    const auto in_list = records_by_rustdesk_id();
    std::unordered_set<std::string> in_file;
    for (CsvPc& pc : read->pcs) {
        std::string bare = without_blanks(pc.rustdesk_id);
        const auto held = in_list.find(bare);
        if (!in_file.insert(std::move(bare)).second || (held != in_list.end() && !update)) {
            report.duplicates.push_back({pc.line, std::move(pc.rustdesk_id)});
            continue;
        }
        if (held != in_list.end()) {
            ++report.updated;
            if (!dry_run) {
                PcConnection& record = *m_connections.find(held->second);
                record.name = std::move(pc.name);
                record.auto_connect = pc.auto_connect;
                if (pc.tags) {
                    record.tags = std::move(*pc.tags);
                }
                if (pc.password) {
                    record.password = std::move(pc.password);
                    m_unreadable_passwords.erase(record.id);
                }
            }
            continue;
        }
        ++report.added;
        if (!dry_run) {
            PcConnection record = new_record(std::move(pc.name), std::move(pc.rustdesk_id),
                                             std::move(pc.password), pc.auto_connect);
            record.tags = std::move(pc.tags).value_or(std::vector<std::string>());
            m_connections.put(std::move(record));
        }
    }
    if (!dry_run && report.added + report.updated > 0) {
        save();
    }
    return report;
}

Result<void> ConnectionManager::export_csv(const std::string& path, bool with_passwords) const {
    const auto written =
        write_file_atomically(path_from_text(path), pcs_to_csv(get_connections(), with_passwords),
                              with_passwords ? NewFileAccess::Private : NewFileAccess::Default);
    if (!written) {
        return fail("CSV 파일을 쓸 수 없습니다: " + written.error());
    }
    return {};
}

} // namespace halvorin
