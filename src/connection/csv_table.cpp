#include "connection/csv_table.h"

#include <algorithm>
#include <csv.h>

namespace halvorin {

namespace {

char separator_of(std::string_view text) {
    std::size_t commas = 0;
    std::size_t semicolons = 0;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == '\n' || c == '\r')) {
            break;
        } else if (!quoted) {
            commas += c == ',' ? 1 : 0;
            semicolons += c == ';' ? 1 : 0;
        }
    }
    return semicolons > commas ? ';' : ',';
}

// What libcsv's callbacks build up, and the line being fed to it.
struct Reading {
    std::vector<CsvRecord> records;
    CsvRecord current;
    std::size_t line_breaks_in_cells = 0;
    std::size_t line = 0;
};

std::size_t line_breaks(std::string_view cell) {
    std::size_t breaks = 0;
    for (std::size_t at = 0; at < cell.size(); ++at) {
        // CR LF is one break; a lone CR is one too.
        if (cell[at] == '\n' ||
            (cell[at] == '\r' && (at + 1 == cell.size() || cell[at + 1] != '\n'))) {
            ++breaks;
        }
    }
    return breaks;
}

void on_cell(void* data, std::size_t size, void* context) {
    auto& reading = *static_cast<Reading*>(context);
    std::string cell(static_cast<const char*>(data), data == nullptr ? 0 : size);
    reading.line_breaks_in_cells += line_breaks(cell);
    reading.current.cells.push_back(std::move(cell));
}

void on_record_end(int, void* context) {
    auto& reading = *static_cast<Reading*>(context);
    reading.current.line = reading.line - reading.line_breaks_in_cells;
    reading.records.push_back(std::move(reading.current));
    reading.current = {};
    reading.line_breaks_in_cells = 0;
}

// The next physical line of `rest` with its line end: LF, CR LF or a lone CR.
std::string_view take_line(std::string_view& rest) {
    std::size_t end = rest.find_first_of("\r\n");
    if (end == std::string_view::npos) {
        end = rest.size();
    } else if (rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n') {
        end += 2;
    } else {
        end += 1;
    }
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end);
    return line;
}

} // namespace

Result<std::vector<CsvRecord>> read_csv_records(std::string_view text) {
    csv_parser parser{};
    if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) != 0) {
        return fail("CSV를 읽을 수 없습니다: 메모리가 모자랍니다");
    }
    csv_set_delim(&parser, static_cast<unsigned char>(separator_of(text)));
    Reading reading;
    // Fed a line at a time, so that each record's end is known to fall on this line.
    for (std::string_view rest = text; !rest.empty();) {
        const std::string_view line = take_line(rest);
        ++reading.line;
        if (csv_parse(&parser, line.data(), line.size(), on_cell, on_record_end, &reading) !=
            line.size()) {
            const bool quoting = csv_error(&parser) == CSV_EPARSE;
            csv_free(&parser);
            return fail("CSV를 읽을 수 없습니다: 줄 " + std::to_string(reading.line) +
                        (quoting ? "의 따옴표가 맞지 않습니다" : "을 읽을 메모리가 모자랍니다"));
        }
    }
    const int finished = csv_fini(&parser, on_cell, on_record_end, &reading);
    csv_free(&parser);
    if (finished != 0) {
        return fail("CSV를 읽을 수 없습니다: 따옴표가 닫히지 않았습니다");
    }
    return std::move(reading.records);
}

void append_csv_record(std::string& out, const std::vector<std::string_view>& cells) {
    bool first = true;
    for (const std::string_view cell : cells) {
        if (!first) {
            out += ',';
        }
        first = false;
        // Every quote doubled and two around: at most twice the cell and two.
        const std::size_t start = out.size();
        out.resize(start + 2 * cell.size() + 2);
        out.resize(start +
                   csv_write(out.data() + start, out.size() - start, cell.data(), cell.size()));
    }
    out += "\r\n";
}

} // namespace halvorin
