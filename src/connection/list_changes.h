#pragma once

#include "connection/connection_store.h"
#include "connection/pc_connection.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace halvorin {

// A record as a caller was shown it: the PC and whether its tab stayed open.
struct ShownRecord {
    PcConnection connection;
    bool tab_left_open = false;

    bool operator==(const ShownRecord&) const = default;
};

// What a caller needs to bring its copy of the list up to date: the whole list, or the places
// whose records differ from the answer that it names.
struct ListChangeSet {
    std::uint64_t revision = 0;
    bool whole = true;
    std::vector<std::size_t> changed;
};

// The list as it was last answered, so that a caller holding that answer is sent only what
// changed since: a page showing thousands of PCs is told of the few whose sessions moved
// rather than sent every record at each health check. A caller naming any other answer (or
// none, revision 0) gets the whole list, as it does once PCs were added, removed or moved:
// the answer is right whoever else asked in between.
class ListChanges {
  public:
    using TabLeftOpen = std::function<bool(const std::string& id)>;
    // Remembers `now` as the answer it numbers.
    ListChangeSet since(std::uint64_t revision, const ConnectionStore& now,
                        const TabLeftOpen& tab_left_open);

  private:
    std::uint64_t m_revision = 0;
    std::vector<ShownRecord> m_answered;
};

} // namespace halvorin
