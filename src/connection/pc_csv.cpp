#include "connection/pc_csv.h"

#include "connection/client_settings_text.h"
#include "connection/csv_table.h"
#include "connection/pc_tags.h"
#include "platform/legacy_korean_text.h"

#include <algorithm>
#include <array>
#include <variant>

namespace halvorin {

namespace {

constexpr std::string_view csv_byte_order_mark = "\xEF\xBB\xBF";
// A spreadsheet takes a cell that begins with one of these for a formula.
constexpr std::string_view formula_starts = "=+-@\t\r";
constexpr std::size_t most_id_length = 100;

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return out;
}

// The apostrophe that our export puts before a formula-like cell is not part of the value.
// Passwords keep their blanks.
enum class Blanks { Trimmed, Kept };
std::string cell_value(std::string_view cell, Blanks blanks = Blanks::Trimmed) {
    const std::string_view trimmed = blanks == Blanks::Trimmed ? trim_white_space(cell) : cell;
    if (trimmed.size() >= 2 && trimmed[0] == '\'' &&
        formula_starts.find(trimmed[1]) != std::string_view::npos) {
        return std::string(trimmed.substr(1));
    }
    return std::string(trimmed);
}

std::string neutralised(std::string_view cell) {
    if (!cell.empty() && formula_starts.find(cell[0]) != std::string_view::npos) {
        return "'" + std::string(cell);
    }
    return std::string(cell);
}

std::optional<bool> yes_or_no(std::string_view text) {
    const std::string word = ascii_lower(text);
    for (const std::string_view yes : {"true", "1", "yes", "y", "예"}) {
        if (word == yes) {
            return true;
        }
    }
    for (const std::string_view no : {"false", "0", "no", "n", "아니오", "아니요", ""}) {
        if (word == no) {
            return false;
        }
    }
    return std::nullopt;
}

bool has_control_character(std::string_view text) {
    return std::ranges::any_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// Where each known column is, by its header.
struct Columns {
    std::optional<std::size_t> name;
    std::optional<std::size_t> rustdesk_id;
    std::optional<std::size_t> password;
    std::optional<std::size_t> auto_connect;
    std::optional<std::size_t> tags;
};

Columns columns_of(const CsvRecord& header) {
    Columns columns;
    std::optional<std::size_t> plain_id;
    for (std::size_t at = 0; at < header.cells.size(); ++at) {
        const std::string title = ascii_lower(trim_white_space(header.cells[at]));
        auto take = [&](std::optional<std::size_t>& column) {
            if (!column) {
                column = at;
            }
        };
        if (title == "name") {
            take(columns.name);
        } else if (title == "rustdesk_id") {
            take(columns.rustdesk_id);
        } else if (title == "id") {
            take(plain_id);
        } else if (title == "password") {
            take(columns.password);
        } else if (title == "auto_connect") {
            take(columns.auto_connect);
        } else if (title == "tags") {
            take(columns.tags);
        }
    }
    if (!columns.rustdesk_id) {
        columns.rustdesk_id = plain_id;
    }
    return columns;
}

std::string cell_at(const CsvRecord& record, std::optional<std::size_t> column,
                    Blanks blanks = Blanks::Trimmed) {
    if (!column || *column >= record.cells.size()) {
        return {};
    }
    return cell_value(record.cells[*column], blanks);
}

// The PC of one row, or why there is none.
std::variant<CsvPc, std::string> pc_from(const CsvRecord& record, const Columns& columns) {
    CsvPc pc;
    pc.line = record.line;
    pc.rustdesk_id = cell_at(record, columns.rustdesk_id);
    std::string bare = pc.rustdesk_id;
    std::erase(bare, ' ');
    if (bare.empty()) {
        return std::string("RustDesk ID가 비어 있습니다");
    }
    if (has_control_character(bare)) {
        return std::string("RustDesk ID에 쓸 수 없는 글자가 있습니다");
    }
    if (bare.size() > most_id_length) {
        return std::string("RustDesk ID가 너무 깁니다");
    }
    pc.name = cell_at(record, columns.name);
    if (pc.name.empty()) {
        pc.name = pc.rustdesk_id;
    }
    if (std::string password = cell_at(record, columns.password, Blanks::Kept); !password.empty()) {
        pc.password = std::move(password);
    }
    const std::string flag = cell_at(record, columns.auto_connect);
    const auto auto_connect = yes_or_no(flag);
    if (!auto_connect) {
        return "auto_connect 값을 알 수 없습니다: " + flag;
    }
    pc.auto_connect = *auto_connect;
    if (columns.tags) {
        std::vector<std::string> given;
        const std::string cell = cell_at(record, columns.tags);
        for (std::size_t start = 0; start <= cell.size();) {
            const std::size_t end = std::min(cell.find(';', start), cell.size());
            if (const auto tag = trim_white_space(std::string_view(cell).substr(start, end - start));
                !tag.empty()) {
                given.emplace_back(tag);
            }
            start = end + 1;
        }
        auto tags = checked_tags(given);
        if (!tags) {
            return tags.error();
        }
        pc.tags = std::move(*tags);
    }
    return pc;
}

bool all_empty(const CsvRecord& record) {
    return std::ranges::all_of(
        record.cells, [](const std::string& cell) { return trim_white_space(cell).empty(); });
}

} // namespace

Result<std::string> csv_text_from_file(std::string_view bytes) {
    if (bytes.starts_with(csv_byte_order_mark)) {
        bytes.remove_prefix(csv_byte_order_mark.size());
    }
    if (is_valid_utf8(bytes)) {
        return std::string(bytes);
    }
    return utf8_from_cp949(bytes);
}

Result<CsvPcs> pcs_from_csv(std::string_view text) {
    auto records = read_csv_records(text);
    if (!records) {
        return fail(records.error());
    }
    if (records->empty()) {
        return fail("CSV 파일이 비어 있습니다");
    }
    const Columns columns = columns_of(records->front());
    if (!columns.rustdesk_id) {
        return fail("CSV의 첫 줄에 rustdesk_id (또는 id) 열이 없습니다");
    }
    CsvPcs result;
    for (auto record = records->begin() + 1; record != records->end(); ++record) {
        if (all_empty(*record)) {
            continue;
        }
        auto pc = pc_from(*record, columns);
        if (auto* refusal = std::get_if<std::string>(&pc)) {
            result.refused.push_back({record->line, std::move(*refusal)});
        } else {
            result.pcs.push_back(std::move(std::get<CsvPc>(pc)));
        }
    }
    return result;
}

std::string pcs_to_csv(const std::vector<PcConnection>& pcs, bool with_passwords) {
    std::string out(csv_byte_order_mark);
    append_csv_record(out, {"name", "rustdesk_id", "password", "auto_connect", "tags"});
    for (const PcConnection& pc : pcs) {
        const std::string name = neutralised(pc.name);
        const std::string id = neutralised(pc.rustdesk_id);
        const std::string password =
            with_passwords && pc.password ? neutralised(*pc.password) : std::string();
        std::string tags;
        for (const std::string& tag : pc.tags) {
            tags += tags.empty() ? "" : ";";
            tags += tag;
        }
        append_csv_record(out, {name, id, password, pc.auto_connect ? "true" : "false",
                                neutralised(tags)});
    }
    return out;
}

} // namespace halvorin
