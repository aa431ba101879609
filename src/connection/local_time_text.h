#pragma once

#include "platform/environment.h"

#include <string>

namespace halvorin {

// "%Y-%m-%d %H:%M:%S", the form of last_connected.
std::string format_local_time(const LocalDateTime& time);

} // namespace halvorin
