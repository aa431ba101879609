/*
 * Checks the Windows folders, path conversion, file functions, base64, secret protection and the
 * assembled system environment against the real system. The file tests each work in a temporary
 * folder of their own and list it afterwards to find leftovers. Expected failures are mostly built
 * with describe_os_error, whose own form is checked in a separate test. The secret tests take
 * sealed values apart with the base64 functions, so a fault there can show up in both places.
 */
#include "platform/files.h"
#include "platform/windows/base64.h"
#include "platform/windows/dpapi_secret_protector.h"
#include "platform/windows/folders_windows.h"
#include "support/test_environment.h"
#include "windows_test_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <regex>

namespace halvorin {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// Gives bare names, sorted because a directory iterator promises no order.
std::vector<fs::path> entries_of(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        entries.push_back(entry.path().filename());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST(WindowsFolders, KnownFoldersAndOwnExecutable) {
    const WindowsFolders folders;
    const auto roaming = folders.roaming_app_data();
    const auto downloads = folders.downloads();
    const auto desktop = folders.desktop();
    ASSERT_TRUE(roaming && downloads && desktop);
    // 32767 characters is the longest value a variable can have. An unset APPDATA gives length 0,
    // and the empty path then fails the comparison.
    std::wstring app_data(32767, L'\0');
    app_data.resize(::GetEnvironmentVariableW(L"APPDATA", app_data.data(), 32767));
    EXPECT_EQ(*roaming, fs::path(app_data)) << "the folder that APPDATA names";
    for (const fs::path& folder : {*roaming, *downloads, *desktop}) {
        EXPECT_TRUE(folder.is_absolute()) << folder;
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    }
    // Two lookups that were mixed up would still give absolute, existing folders; comparing them
    // with each other catches that.
    EXPECT_NE(*downloads, *desktop);
    EXPECT_NE(*roaming, *downloads);

    const auto executable = folders.own_executable();
    ASSERT_TRUE(executable);
    EXPECT_EQ(executable->filename(), "halvorin_windows_tests.exe");
    EXPECT_TRUE(fs::is_regular_file(*executable));
}

TEST(WindowsPaths, TextIsUtf8WithInvalidUnitsReplaced) {
    struct Case {
        std::wstring native;
        std::string text;
    };
    // U+1F600 is stored as the pair D83D DE00 and must become one character; each half without its
    // partner becomes one U+FFFD. The literals are split because a following "b" would be read as
    // another hex digit.
    const std::vector<Case> cases = {
        {L"C:\\Users\\운영자\\Downloads\\Halvorin.exe",
         "C:\\Users\\운영자\\Downloads\\Halvorin.exe"},
        {L"C:\\\xD83D\xDE00\\é", "C:\\😀\\é"},
        {L"a\xD800"
         L"b",
         "a\uFFFDb"},                      // a high surrogate alone
        {L"\xDC00", "\uFFFD"},             // a low surrogate alone
        {L"x\xD83D", "x\uFFFD"},           // cut short at the end
        {L"\xDE00\xD83D", "\uFFFD\uFFFD"}, // the halves in the wrong order
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path_to_text(fs::path(c.native)), c.text) << c.text;
    }
    EXPECT_EQ(path_from_text("C:\\Users\\운영자\\😀").native(), L"C:\\Users\\운영자\\\xD83D\xDE00");
    // FF cannot occur in UTF-8, and E2 82 is a three-byte character cut short. Each gives one
    // U+FFFD, so the two bytes of the cut character count as one error.
    EXPECT_EQ(path_from_text("a\xFF"
                             "b\xE2\x82")
                  .native(),
              L"a\xFFFD"
              L"b\xFFFD");
}

TEST(WindowsFiles, AtomicWriteReplacesTheWholeFileAndLeavesNothingBeside) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / path_from_text("설정 파일.toml");
    // The second text is shorter than the first, so a file overwritten in place would keep an old
    // tail. The empty one must still leave a file, and "\r\n" must come back unchanged.
    for (const std::string content : {"first, longer text", "second", "", "third\r\n"}) {
        ASSERT_TRUE(write_file_atomically(file, content, NewFileAccess::OwnerOnly));
        EXPECT_EQ(read_file(file).value(), content);
        // A temporary file that was left behind would be a second entry here.
        EXPECT_EQ(entries_of(folder.path()), std::vector<fs::path>{file.filename()});
    }
}

TEST(WindowsFiles, AFailedReplacementKeepsTheOldFileAndLeavesNothingBeside) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "connections.json";
    ASSERT_TRUE(write_file_atomically(file, "old"));
    // A program that holds the file open without sharing its deletion stops the replacement.
    const HANDLE holder = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // The result is kept and the holder closed before anything is asserted, since a failed ASSERT
    // leaves the test at once and the open handle would keep the file from being deleted.
    const auto replaced = write_file_atomically(file, "new");
    ::CloseHandle(holder);
    ASSERT_FALSE(replaced);
    // The code is left open and only the form is checked: some text, then the number in brackets.
    // The dot matches no line break, so this also asks for a single line.
    EXPECT_TRUE(std::regex_match(replaced.error(), std::regex(".+ \\(os error [0-9]+\\)")))
        << replaced.error();
    EXPECT_EQ(read_file(file).value(), "old");
    EXPECT_EQ(entries_of(folder.path()), std::vector<fs::path>{file.filename()});
}

TEST(WindowsFiles, FailuresCarryTheSystemsDescription) {
    TemporaryFolder folder;
    // The missing parent folders are not created, and the code is the one for a missing path, not
    // a missing file.
    const auto missing_folder = write_file_atomically(folder.path() / "no" / "such" / "file", "x");
    ASSERT_FALSE(missing_folder);
    EXPECT_EQ(missing_folder.error(), describe_os_error(ERROR_PATH_NOT_FOUND));
    const auto missing_file = read_file(folder.path() / "missing");
    ASSERT_FALSE(missing_file);
    EXPECT_EQ(missing_file.error(), describe_os_error(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(read_file(folder.path())) << "a folder is no file";

    const fs::path created = folder.path() / "private";
    ASSERT_TRUE(create_private_file(created, "key"));
    EXPECT_EQ(read_file(created).value(), "key");
    // Creating over an existing file has to fail and leave the first content as it was, which the
    // last line of this test reads back.
    const auto again = create_private_file(created, "other");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), describe_os_error(ERROR_FILE_EXISTS));
    EXPECT_EQ(read_file(created).value(), "key");
}

TEST(WindowsFiles, ReadsNoMoreThanTheCapAndFoldersNeedTheirName) {
    TemporaryFolder folder;
    const fs::path file = folder.path() / "connections.json";
    ASSERT_TRUE(write_file_atomically(file, "12345"));
    // The cap itself is allowed: five bytes pass with a cap of 5. With a cap of 4 the read fails
    // as a whole instead of giving the first four bytes.
    EXPECT_EQ(read_file(file, 5).value(), "12345");
    const auto larger = read_file(file, 4);
    ASSERT_FALSE(larger);
    EXPECT_EQ(larger.error(), "larger than 4 bytes");

    ASSERT_TRUE(create_private_folders(folder.path() / "a" / "b"));
    EXPECT_TRUE(fs::is_directory(folder.path() / "a" / "b"));
    // A file already stands where the folder should be, and the error must name that path ahead of
    // the system's reason.
    const auto blocked = create_private_folders(file);
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(
        blocked.error().starts_with("cannot create the folder " + path_to_text(file) + ": "))
        << blocked.error();
}

TEST(WindowsFiles, DescriptionsAreOneLineWithTheCode) {
    for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT,
                           ERROR_INVALID_PARAMETER, 0x7FFFL}) {
        const std::string text = describe_os_error(code);
        // For ERROR_FILE_NOT_FOUND, which is 2, the text has to end in " (os error 2)".
        const std::string suffix = " (os error " + std::to_string(code) + ")";
        EXPECT_TRUE(text.ends_with(suffix)) << text;
        EXPECT_GT(text.size(), suffix.size()) << text;
        // The system's own messages end in a line break, which must be gone before the code is
        // added.
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    }
}

TEST(Base64, EncodesAndDecodesOnlyTheExactForm) {
    // One, two and three bytes cover both kinds of padding and none. FB FF 00 splits into the
    // six-bit values 62, 63, 60 and 0, which are "+/8A"; its length is given because the zero byte
    // would otherwise be lost.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xFF\x00", 3), "+/8A"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(base64_encode(bytes), text);
        EXPECT_EQ(base64_decode(text), bytes) << text;
    }
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte) {
        every_byte += static_cast<char>(byte);
    }
    EXPECT_EQ(base64_decode(base64_encode(every_byte)), every_byte);
    // "Zh==" and "Zm9=" have the right length and padding but set bits that belong to no byte: "g"
    // is 100000 and "h" is 100001, of which just the first two bits are used. Accepting them would
    // give one value several texts.
    for (const char* refused : {"Zg=", "Zg", "Z===", "Zh==", "Zm9=", "Zm9v\n", "Zm=v", "=Zm9",
                                "Zg==Zg==", "Zm9*", " Zm9v", "Zm9v===="}) {
        EXPECT_FALSE(base64_decode(refused)) << refused;
    }
}

TEST(DpapiSecretProtector, RoundTripsAsPrintableTextAndRefusesOtherValuesCleanly) {
    DpapiSecretProtector protector;
    const std::string_view base64_alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    for (const std::string& clear :
         {std::string(), std::string("p@ss 비밀번호"), std::string(5000, 'x')}) {
        auto sealed = protector.protect(clear);
        ASSERT_TRUE(sealed) << sealed.error();
        EXPECT_EQ(sealed->find_first_not_of(base64_alphabet), std::string::npos) << *sealed;
        EXPECT_TRUE(base64_decode(*sealed)) << *sealed;
        // An empty string is found in every string, so the check means nothing for the empty
        // secret.
        if (!clear.empty()) {
            EXPECT_EQ(base64_decode(*sealed)->find(clear), std::string::npos);
        }
        EXPECT_EQ(protector.unprotect(*sealed).value(), clear);
        // A new object can open the value too, so nothing needed for that is held in the object
        // that sealed it.
        EXPECT_EQ(DpapiSecretProtector().unprotect(*sealed).value(), clear);
    }

    // What another user protected is bound to a key this user does not have.
    const std::string sealed = protector.protect("secret").value();
    DpapiSecretProtector another_user("another user's key");
    const auto foreign = another_user.unprotect(sealed);
    ASSERT_FALSE(foreign);
    EXPECT_TRUE(std::regex_match(foreign.error(), std::regex(".+ \\(os error [0-9]+\\)")))
        << foreign.error();
    // The refusal is checked in the other direction as well.
    EXPECT_FALSE(protector.unprotect(another_user.protect("secret").value()));

    // The altered bytes are encoded again, so the text is valid base64 and the refusal has to come
    // from the unprotecting itself. The next two lines do the same with a value cut to 40 bytes
    // and with plain text.
    std::string damaged = *base64_decode(sealed);
    damaged.back() = static_cast<char>(damaged.back() ^ 0x01); // in the blob's signature
    EXPECT_FALSE(protector.unprotect(base64_encode(damaged)));
    EXPECT_FALSE(protector.unprotect(base64_encode(base64_decode(sealed)->substr(0, 40))));
    EXPECT_FALSE(protector.unprotect(base64_encode("not a protected value at all")));
    // These are refused with a fixed message that has no system code. The empty text is among them
    // although it decodes to zero bytes, so a sealed empty secret cannot itself be empty.
    for (const char* text : {"", "not base64!", "AAAA="}) {
        const auto refused = protector.unprotect(text);
        ASSERT_FALSE(refused) << text;
        EXPECT_EQ(refused.error(), "the protected value is damaged");
    }
}

TEST(WindowsEnvironment, SystemServicesAreTheWindowsOnes) {
    const Environment system = Environment::system();
    EXPECT_EQ(system.folders->roaming_app_data(), WindowsFolders().roaming_app_data());
    // Sealing with the environment's service and opening with the class directly shows that the
    // two fit together.
    const std::string sealed = system.secrets->protect("pw").value();
    EXPECT_EQ(DpapiSecretProtector().unprotect(sealed).value(), "pw");

    // Both start as zeros, so a fill that did nothing would leave them equal and fail the test.
    std::array<std::uint8_t, 64> first{};
    std::array<std::uint8_t, 64> second{};
    system.random->fill(first);
    system.random->fill(second);
    EXPECT_NE(first, second);

    SYSTEMTIME before{};
    ::GetLocalTime(&before);
    const LocalDateTime now = system.clock->now_local();
    // The finer fields can move on between the two readings of the clock, so for them only the
    // range is checked.
    EXPECT_EQ(now.year, before.wYear);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
    EXPECT_GE(now.day, 1);
    EXPECT_LE(now.day, 31);
    EXPECT_LE(now.hour, 23);
    EXPECT_LE(now.second, 60);
}

} // namespace
} // namespace halvorin
