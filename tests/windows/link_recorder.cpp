// Stands in for the system's web browser and mail program. With --register it makes itself the
// handler of http, https, mailto and tel links in the machine's classes, the ones that Wine's
// ShellExecuteW reads (it does not read the user's); run that way by a ctest fixture, once per
// run, before any test can make the program open a link. Otherwise it appends its arguments
// as one JSON array line to the file named by HALVORIN_LINK_LOG.

#include "program_arguments.h"

#include <cstdio>

namespace {

constexpr const wchar_t* link_schemes[] = {L"http", L"https", L"mailto", L"tel"};

bool register_as_opener() {
    std::wstring self(32768, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    const std::wstring command = L"\"" + self + L"\" \"%1\"";
    for (const wchar_t* scheme : link_schemes) {
        const std::wstring key = std::wstring(L"Software\\Classes\\") + scheme;
        const std::wstring command_key = key + L"\\shell\\open\\command";
        const auto bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
        if (::RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"URL Protocol", REG_SZ, L"",
                              sizeof(wchar_t)) != ERROR_SUCCESS ||
            ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, command_key.c_str(), nullptr, REG_SZ,
                              command.c_str(), bytes) != ERROR_SUCCESS) {
            std::fwprintf(stderr, L"cannot register %ls links\n", scheme);
            return false;
        }
    }
    std::wprintf(L"registered %ls\n", command.c_str());
    return true;
}

} // namespace

int main() {
    using namespace halvorin::testing;
    const auto arguments = program_arguments();
    if (arguments.size() == 1 && arguments[0] == L"--register") {
        return register_as_opener() ? 0 : 1;
    }
    append_line(environment_variable(L"HALVORIN_LINK_LOG"), json_array(arguments) + "\n");
    return 0;
}
