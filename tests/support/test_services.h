#pragma once

#include "platform/environment.h"

#include <filesystem>
#include <memory>

namespace halvorin::testing {

// This system's secret protection, confined to one test environment: what one environment
// protects, another cannot unprotect, as with two user accounts.
std::shared_ptr<SecretProtector> make_test_secrets(const std::filesystem::path& app_folder,
                                                   std::shared_ptr<const Clock> clock);

// This system's cryptographic random source.
std::shared_ptr<RandomSource> make_test_random();

} // namespace halvorin::testing
