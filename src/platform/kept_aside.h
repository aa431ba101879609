#pragma once

#include "platform/environment.h"
#include "platform/result.h"

#include <filesystem>
#include <string>

namespace halvorin {

// The moment in a form that can stand in a file name: "%Y%m%d-%H%M%S".
std::string format_local_time_for_file_name(const LocalDateTime& time);

enum class KeepAside {
    // A copy, so that the file stays where it is until it is replaced; when it cannot be
    // copied (not even read), it is moved.
    CopyElseMove,
    // The name must come free.
    Move,
};

// Keeps a file that we cannot use as "<name>.unreadable-<date>-<time>" beside it, or with
// "-2", "-3" and so on when an earlier one has that name, never over an earlier one. A file
// that is gone needs nothing kept.
Result<void> keep_aside(const std::filesystem::path& file, const LocalDateTime& now, KeepAside how);

} // namespace halvorin
