#pragma once

#include <string>

namespace halvorin::account {

// A random version-4 UUID in lower case, the form the program gives its own records.
std::string new_record_id();

} // namespace halvorin::account
