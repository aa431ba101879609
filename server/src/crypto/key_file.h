#pragma once

#include "core/result.h"
#include "crypto/secret_box.h"

#include <filesystem>

namespace halvorin::account {

// Reads the server key, or makes a new random one (mode 0600) when the file does not exist.
// A key file that others could read, or of the wrong size, is refused rather than used.
Result<SecretKey> load_or_create_key(const std::filesystem::path& path);

} // namespace halvorin::account
