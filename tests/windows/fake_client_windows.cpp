// A stand-in for the remote-desktop client. It appends its arguments as one JSON array line to
// the file named by HALVORIN_FAKE_CLIENT_LOG, then exits at once when HALVORIN_FAKE_CLIENT_EXIT
// is "1" and otherwise stays alive until it is killed.

#include "program_arguments.h"

int main() {
    using namespace halvorin::testing;
    append_line(environment_variable(L"HALVORIN_FAKE_CLIENT_LOG"),
                json_array(program_arguments()) + "\n");
    if (environment_variable(L"HALVORIN_FAKE_CLIENT_EXIT") == L"1") {
        return 0;
    }
    for (;;) {
        ::Sleep(INFINITE);
    }
}
