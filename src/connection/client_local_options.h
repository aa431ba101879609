#pragma once

#include "platform/environment.h"

#include <optional>
#include <string>
#include <string_view>

namespace halvorin {

// The client's local settings text with remote-control connections opened each in a window of
// its own, not as tabs of a window already open; std::nullopt when the text already says so.
std::optional<std::string> rewrite_new_window_option(std::string_view text);

// Brings the local settings file of every client folder to a window per connection. Never
// fails: problems are passed over.
void write_new_window_option(const Folders& folders);

} // namespace halvorin
