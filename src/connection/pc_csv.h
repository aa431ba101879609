#pragma once

#include "connection/pc_connection.h"
#include "platform/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorin {

// Far above any list of PCs (20,000 rows take about 2 MB); a larger file is not one.
inline constexpr std::uint64_t most_csv_file_bytes = std::uint64_t{32} << 20U;

// A PC as one row of a CSV file gives it.
struct CsvPc {
    std::size_t line = 0;
    std::string name;
    std::string rustdesk_id;
    std::optional<std::string> password;
    bool auto_connect = false;
    // None when the file has no `tags` column.
    std::optional<std::vector<std::string>> tags;
};

// A row that cannot be a PC, and why, in the operator's words.
struct CsvRefusal {
    std::size_t line = 0;
    std::string reason;
};

struct CsvPcs {
    std::vector<CsvPc> pcs;
    std::vector<CsvRefusal> refused;
};

// A CSV file's bytes as UTF-8 text: a byte-order mark dropped, and a file that is not UTF-8
// read as CP949, which spreadsheets in Korea still write.
Result<std::string> csv_text_from_file(std::string_view bytes);

// The PCs of a CSV text whose first row names the columns (`name`, `rustdesk_id` or `id`,
// `password`, `auto_connect`, `tags` separated by `;`, in any order and case; others are
// passed over), and the rows that cannot be used. Fails when no column holds the RustDesk ID.
Result<CsvPcs> pcs_from_csv(std::string_view text);

// The list as a CSV file for spreadsheets: a byte-order mark, CR LF, the same columns, and no
// cell that a spreadsheet would take for a formula. Passwords only when asked for.
std::string pcs_to_csv(const std::vector<PcConnection>& pcs, bool with_passwords);

} // namespace halvorin
