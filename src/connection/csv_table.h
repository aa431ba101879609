#pragma once

#include "platform/result.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace halvorin {

// One record of a CSV text, with the line of the text where it starts (from 1): a quoted cell
// may hold line breaks, so records and lines need not match.
struct CsvRecord {
    std::size_t line = 0;
    std::vector<std::string> cells;
};

// The records of a UTF-8 CSV text (RFC 4180 quoting, cells separated by commas or, when its
// first line holds more semicolons than commas outside quotes, by semicolons). Empty lines are
// passed over. Fails on a quote out of place (RFC 4180: only around a whole cell) and on one
// left open at the end.
Result<std::vector<CsvRecord>> read_csv_records(std::string_view text);

// Appends one record, every cell quoted, ending in CR LF.
void append_csv_record(std::string& out, const std::vector<std::string_view>& cells);

} // namespace halvorin
