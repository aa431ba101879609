#pragma once

#include "platform/environment.h"

#include <string>

namespace halvorin {

// A version-4 UUID from the random source: 36 lower-case hexadecimal digits and hyphens.
std::string make_uuid_v4(RandomSource& random);

} // namespace halvorin
