#pragma once

#include "platform/window_shell.h"

#include <span>

namespace halvorin {

// The page's three files, compressed when the program is built. The table is generated
// from the built page and linked into the windowed program only.
std::span<const Asset> built_in_assets();

} // namespace halvorin
