#pragma once

#include "core/result.h"

#include <filesystem>

namespace halvorin::account {

// Creates the folder and its missing parents, new ones readable by this user only.
Result<void> make_private_folder(const std::filesystem::path& folder);

} // namespace halvorin::account

namespace halvorin::account {

// Creates an empty file readable by this user only, unless it exists; SQLite then gives its
// journal files the same mode.
Result<void> make_private_file(const std::filesystem::path& file);

} // namespace halvorin::account
