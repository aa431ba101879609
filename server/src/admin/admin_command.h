#pragma once

namespace halvorin::account {

// halvorin-account admin COMMAND ...: argv[0] is "admin". Answers the exit status: 0 done, 1
// failed (one line on standard error), 2 a command line that cannot be used.
int run_admin(int argc, const char* const argv[]);

} // namespace halvorin::account
