/*
 * Checks encode_command_line, which joins a program path and UTF-8 arguments into one Windows
 * command line, against the system's own splitter. The first test sends awkward strings through it
 * and expects the same arguments back. The second fixes the exact text, since needless quotes
 * would survive the round trip unnoticed. The third covers input that is refused with an error.
 */
#include "platform/files.h"
#include "platform/windows/command_line_windows.h"
#include "platform/windows/utf16.h"
#include "platform/windows/windows_headers.h"

#include <gtest/gtest.h>
#include <shellapi.h>

namespace halvorin {
namespace {

// CommandLineToArgvW returns the pointers and strings in a single block, so the arguments are
// copied before one LocalFree releases it all. A failed split gives an empty vector, which cannot
// equal an expected one because that holds at least the program.
std::vector<std::wstring> split_as_the_system_does(const std::wstring& line) {
    int count = 0;
    wchar_t** split = ::CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> arguments;
    for (int i = 0; split != nullptr && i < count; ++i) {
        arguments.emplace_back(split[i]);
    }
    ::LocalFree(split);
    return arguments;
}

const std::vector<std::string> awkward = {
    "",
    " ",
    "  ",
    "two words",
    " leading",
    "trailing ",
    "tab\there",
    "\t",
    "\"",
    "\"\"",
    "x\"",
    "\"quoted\"",
    "a\"b c\"d",
    "back\\slash",
    "ends\\",
    "ends with\\",
    "ends with\\\\",
    "\\\"",
    "\\\\\"",
    "a\\\\b c",
    "a\\\\\"b c",
    "\\\\server\\share\\",
    "비밀번호 123",
    "😀",
    "\xFF",
    "-leading-dash",
    "/FI",
    "PID eq 4294967295",
    "$HOME;`id`|*&^%<>()",
    "%PATH%",
    "^\"^",
    "new\nline",
    "carriage\rreturn",
    "--password",
};

TEST(CommandLine, TheSystemSplitsItIntoExactlyTheArgumentVector) {
    const std::vector<std::wstring> programs = {
        L"C:\\Program Files\\Halvorin\\Halvorin.exe",
        L"C:\\client.exe",
        L"D:\\운영자\\바탕 화면\\rustdesk.exe",
        L"relative\\tool.exe",
    };
    // No arguments, then all awkward ones in a single line; the loop adds each one alone and
    // between options, where a wrong quote would spill into its neighbours.
    std::vector<std::vector<std::string>> vectors = {{}, awkward};
    for (const std::string& argument : awkward) {
        vectors.push_back({argument});
        vectors.push_back({"--connect", argument, "--password", argument});
    }
    for (const std::wstring& program : programs) {
        for (const auto& arguments : vectors) {
            const auto line = encode_command_line(program, arguments);
            ASSERT_TRUE(line) << line.error();
            std::vector<std::wstring> expected{program};
            for (const std::string& argument : arguments) {
                // "\xFF" is not valid UTF-8, so the expected text is whatever utf16_from_utf8
                // makes of it.
                expected.push_back(utf16_from_utf8(argument));
            }
            EXPECT_EQ(split_as_the_system_does(*line), expected) << utf8_from_utf16(*line);
        }
    }
}

TEST(CommandLine, QuotesOnlyWhereNeeded) {
    struct Case {
        std::vector<std::string> arguments;
        std::wstring line;
    };
    // Backslashes are doubled only in front of a quote. Thus a\b stays as it is, a\"b becomes
    // a\\\"b, and the last backslash of "a b\" is doubled because the closing quote follows it.
    const std::vector<Case> cases = {
        {{"/FI", "PID eq 42", "/NH"}, LR"("C:\w\tasklist.exe" /FI "PID eq 42" /NH)"},
        {{"/PID", "42", "/F"}, LR"("C:\w\tasklist.exe" /PID 42 /F)"},
        {{"--connect", "123456789", "--password", ""},
         LR"("C:\w\tasklist.exe" --connect 123456789 --password "")"},
        {{"x\"", "a\\b", "a\\\"b"}, LR"("C:\w\tasklist.exe" x\" a\b a\\\"b)"},
        {{"a b\\", "tab\t\\\\"}, L"\"C:\\w\\tasklist.exe\" \"a b\\\\\" \"tab\t\\\\\\\\\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_command_line(L"C:\\w\\tasklist.exe", c.arguments).value(), c.line);
    }
}

TEST(CommandLine, RefusesWhatNoCommandLineCanCarry) {
    // The explicit length of 9 keeps the text after the NUL, which would otherwise end the string
    // at "cut".
    const auto nul = encode_command_line(L"C:\\c.exe", {"ok", std::string("cut\0short", 9)});
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error(), describe_os_error(ERROR_INVALID_PARAMETER));
    // The splitter knows no escape for a quote inside the program name, so such a path is refused.
    for (const std::wstring& program :
         {std::wstring(L"C:\\a\"b.exe"), std::wstring(L"C:\\a\0b", 6)}) {
        const auto refused = encode_command_line(program, {});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), describe_os_error(ERROR_INVALID_NAME));
    }
}

} // namespace
} // namespace halvorin
