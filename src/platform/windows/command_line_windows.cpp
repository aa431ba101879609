/*
 * Joins a program path and separate arguments into the one string that starting a Windows process
 * takes. encode_command_line refuses what cannot be expressed, then append_argument quotes and
 * escapes each argument after a blank.
 */
#include "platform/windows/command_line_windows.h"

#include "platform/files.h"
#include "platform/windows/utf16.h"
#include "platform/windows/windows_headers.h"

namespace halvorin {

namespace {

// Backslashes are held back until the next character shows what they mean. For a\"b one is pending
// at the quote, so 2 * 1 + 1 = 3 are written before it: a\\\"b.
void append_argument(std::wstring& line, std::wstring_view argument) {
    const bool quoted = argument.empty() || argument.find_first_of(L" \t") != std::wstring::npos;
    if (quoted) {
        line += L'"';
    }
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count only before a double quote: there each stands for half of itself.
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        line += c;
        backslashes = 0;
    }
    line.append(quoted ? 2 * backslashes : backslashes, L'\\');
    if (quoted) {
        line += L'"';
    }
}

} // namespace

Result<std::wstring> encode_command_line(const std::filesystem::path& program,
                                         const std::vector<std::string>& arguments) {
    // The path is read up to the next double quote, with no escapes.
    const std::wstring& path = program.native();
    // The explicit length 2 keeps the NUL in the searched set; a plain literal would end before
    // it.
    if (path.find_first_of(std::wstring_view(L"\"\0", 2)) != std::wstring::npos) {
        return fail(describe_os_error(ERROR_INVALID_NAME));
    }
    std::wstring line = L"\"" + path + L"\"";
    for (const std::string& argument : arguments) {
        if (argument.find('\0') != std::string::npos) {
            return fail(describe_os_error(ERROR_INVALID_PARAMETER));
        }
        line += L' ';
        append_argument(line, utf16_from_utf8(argument));
    }
    return line;
}

} // namespace halvorin
