#pragma once

#include "platform/environment.h"

#include <string>

namespace halvorin {

// "%Y-%m-%d %H:%M:%S", the form of last_connected.
std::string format_local_time(const LocalDateTime& time);

// The same moment in a form that can stand in a file name: "%Y%m%d-%H%M%S".
std::string format_local_time_for_file_name(const LocalDateTime& time);

} // namespace halvorin
