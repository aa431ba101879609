#include "connection/server_config.h"
#include "platform/client_places.h"
#include "support/test_environment.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

// The address is spelled out again in the strings below and in several inputs, so a new value here
// has to be carried into all of them.
const ServerSettings settings{"203.0.113.7", "q2NQ3Fh3CqbVZ3QvC9yJ2mX8k8R4p1W6tT0aB7cD5eE="};

// Expected as the first line: in TOML a key above every heading belongs to the top level, while
// below one it would join that table.
const std::string rendezvous = "rendezvous_server = '203.0.113.7'";
// The heading and its line feed are exactly 10 characters, so options.substr(10) gives the three
// option lines alone, for cases where the input's own heading is kept. There is no final line
// feed, as the rewritten text has none.
const std::string options = "[options]\n"
                            "custom-rendezvous-server = '203.0.113.7'\n"
                            "relay-server = '203.0.113.7'\n"
                            "key = 'q2NQ3Fh3CqbVZ3QvC9yJ2mX8k8R4p1W6tT0aB7cD5eE='";
const std::string five_lines = rendezvous + "\n" + options;

// An expected value of nullopt says that the text already names the server and must not be written
// again.
struct RewriteCase {
    const char* what;
    std::string text;
    std::optional<std::string> expected;
};

TEST(RewriteServerConfig, FollowsTheLineRules) {
    // The address counts wherever it occurs, even inside a longer value such as a203.0.113.70.
    // Otherwise old rendezvous lines go and the new one is put on top. Old option lines go only if
    // an exact [options] heading exists, and then from the whole text. In the mixed case the
    // custom-rendezvous-server line above the table and the key line under [other] both vanish,
    // but key='y' stays because no plain blank follows key.
    const std::vector<RewriteCase> cases{
        {"empty text has no lines", "", five_lines},
        {"a lone line feed is one empty line", "\n", rendezvous + "\n\n" + options},
        {"address in a comment", "# via 203.0.113.7\nkey = 'other'", std::nullopt},
        {"address inside another value", "[options]\nx = 'a203.0.113.70'", std::nullopt},
        {"rendezvous lines of any case dropped, the new one first",
         "a = 1\n  ReNdezVous_Server = 'old'\nrendezvous_servers = 2\nb = 2",
         rendezvous + "\na = 1\nb = 2\n" + options},
        {"capitalised heading is no table: old lines stay, a table is appended",
         "[Options]\nkey = 'old'\nrelay-server = 'old'",
         rendezvous + "\n[Options]\nkey = 'old'\nrelay-server = 'old'\n" + options},
        {"with a table, option lines go wherever they stand; key= stays",
         "custom-rendezvous-server = 'x'\n[options]\nkey = 'old'\n[other]\nkey = 'x'\nkey='y'\n"
         "Relay-Server='old'\nrelay = 'z'",
         rendezvous + "\n" + options + "\n[other]\nkey='y'\nrelay = 'z'"},
        {"options follow the first table only, heading kept as written",
         "x = 1\n  [options]\t\n[options]\nb = 2",
         rendezvous + "\nx = 1\n  [options]\t\n" + options.substr(10) + "\n[options]\nb = 2"},
        {"without a table nothing but rendezvous lines is dropped",
         "key = 'old'\ncustom-rendezvous-server = 'old'",
         rendezvous + "\nkey = 'old'\ncustom-rendezvous-server = 'old'\n" + options},
        {"CRLF becomes LF and the final line end goes", "a = 1\r\n\r\n[options]\r\nkey = 'old'\r\n",
         rendezvous + "\na = 1\n\n" + options},
        {"a carriage return not before a line feed stays", "a = 1\rb\r\nc = 2\r",
         rendezvous + "\na = 1\rb\nc = 2\r\n" + options},
        {"Unicode white space is trimmed, KEY and the Kelvin sign lower-case to key",
         "\u00A0[options]\u3000\n\u3000KEY = 'old'\n\u0085\u2003Key = 'x'\n\u212Aey = 'k'\n"
         "\u2028relay-SERVER = 'old'\u205F",
         rendezvous + "\n\u00A0[options]\u3000\n" + options.substr(10)},
        {"zero-width space, byte-order mark and no-break blank after key are not trimmed",
         "[options]\n\u200Bkey = 'a'\n\uFEFFkey = 'b'\nkey\u00A0= 'c'",
         rendezvous + "\n" + options + "\n\u200Bkey = 'a'\n\uFEFFkey = 'b'\nkey\u00A0= 'c'"},
        {"a leading byte-order mark stays part of the first line",
         "\uFEFFrendezvous_server = 'old'",
         rendezvous + "\n\uFEFFrendezvous_server = 'old'\n" + options},
    };
    for (const auto& c : cases) {
        // A failure prints the case's description, since the compared texts alone hardly tell the
        // cases apart.
        EXPECT_EQ(rewrite_server_config(c.text, settings), c.expected) << c.what;
    }
}

TEST(RewriteServerConfig, AddressTestIsCaseSensitiveAndTheResultIsStable) {
    const ServerSettings named{"Relay.Example.org", "k"};
    // The lower-case spelling in the comment is not taken for the server, so the text is rewritten
    // and the comment line is kept.
    const auto rewritten = rewrite_server_config("# relay.example.org\n", named);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(*rewritten,
              "rendezvous_server = 'Relay.Example.org'\n# relay.example.org\n[options]\n"
              "custom-rendezvous-server = 'Relay.Example.org'\n"
              "relay-server = 'Relay.Example.org'\nkey = 'k'");
    // The first result contains the address exactly as given, so a second pass finds it and has
    // nothing to do. Without this the file would be written on every run.
    EXPECT_EQ(rewrite_server_config(*rewritten, named), std::nullopt);
}

// Answers the roaming folder from a script, one answer per question.
class ScriptedConfigFolders final : public Folders {
  public:
    explicit ScriptedConfigFolders(std::vector<std::optional<fs::path>> answers)
        : m_answers(std::move(answers)) {}
    std::optional<fs::path> roaming_app_data() const override {
        // Once the script is used up the answer is nullopt and the count stands still, so asked()
        // does not go beyond the number of scripted answers.
        return m_asked < m_answers.size() ? m_answers[m_asked++] : std::nullopt;
    }
    std::optional<fs::path> downloads() const override { return std::nullopt; }
    std::optional<fs::path> desktop() const override { return std::nullopt; }
    std::optional<fs::path> own_executable() const override { return std::nullopt; }
    std::size_t asked() const { return m_asked; }

  private:
    std::vector<std::optional<fs::path>> m_answers;
    // Mutable because the question is a const method, yet each scripted answer has to move the
    // position on.
    mutable std::size_t m_asked = 0;
};

class WriteServerConfig : public ::testing::Test {
  protected:
    // Sets the path without creating the folder, so the code under test has to make every level
    // itself.
    WriteServerConfig() { folders.roaming = root.path() / "roaming"; }

    // The client's own file and that of Halvorin's build of it, below the roaming folder.
    static const fs::path& client_relative() { return client_places().settings_files[0]; }
    // The index order is also the order of writing, which the test with scripted folders relies
    // on.
    static const fs::path& own_build_relative() { return client_places().settings_files[1]; }
    // The folder of each client, directly below the roaming folder.
    static fs::path client_folder() { return *client_relative().begin(); }
    static fs::path own_build_folder() { return *own_build_relative().begin(); }
    // Built anew on each call from the current roaming folder, which must be set: a test that
    // resets it may not call this until it is set again.
    fs::path client_file() const { return *folders.roaming / client_relative(); }
    fs::path own_build_file() const { return *folders.roaming / own_build_relative(); }

    static fs::perms access(const fs::path& path) {
        return fs::status(path).permissions() & fs::perms::all;
    }
    // Everything in the file's folder besides the file itself and the client's other settings
    // files, such as a left temporary file.
    static std::vector<fs::path> others_beside(const fs::path& file) {
        std::vector<fs::path> others;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            const bool settings_file =
                std::ranges::any_of(client_places().settings_files, [&](const fs::path& relative) {
                    return relative.filename() == entry.path().filename();
                });
            if (entry.path() != file && !settings_file) {
                others.push_back(entry.path());
            }
        }
        return others;
    }

    testing::TemporaryFolder root;
    testing::FixedFolders folders;
};

TEST_F(WriteServerConfig, CreatesBothFoldersAndPrivateFilesWithTheFiveLines) {
    // Halvorin's build reads a file named after its app name, beside the older name.
    ASSERT_EQ(client_places().settings_files.size(), 3U);
    const fs::path& own_name_relative = client_places().settings_files[2];
    EXPECT_EQ(own_name_relative.parent_path(), own_build_relative().parent_path());
    EXPECT_EQ(own_name_relative.filename(), "Halvorin2.toml");
    EXPECT_EQ(client_relative().filename(), "RustDesk2.toml");
    EXPECT_EQ(own_build_relative().filename(), "RustDesk2.toml");

    write_server_config(folders, settings);
    for (const auto& file : {client_file(), own_build_file()}) {
        EXPECT_EQ(testing::read_text(file), five_lines) << file;
        EXPECT_EQ(access(file), testing::owner_only_permissions()) << file;
        EXPECT_TRUE(others_beside(file).empty()) << file;
    }
    const fs::path own_name_file = *folders.roaming / own_name_relative;
    EXPECT_EQ(testing::read_text(own_name_file), five_lines);
    EXPECT_EQ(access(own_name_file), testing::owner_only_permissions());
    EXPECT_TRUE(others_beside(own_name_file).empty());
}

TEST_F(WriteServerConfig, KeepsAnExistingFilesPermissionsAndOtherLines) {
    testing::write_text(client_file(), "theme = 'dark'\r\n[options]\r\nkey = 'old'\r\n");
    // Readable by group and others, unlike the owner-only files made from nothing, so a
    // replacement that took the permissions of a new file would show.
    fs::permissions(client_file(), fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read | fs::perms::others_read);
    // As this system shows them: Windows keeps no such bits, only whether a file is writable.
    const fs::perms kept = access(client_file());
    write_server_config(folders, settings);
    // The old key is gone, the new option lines stand under the existing heading, CRLF has become
    // LF and the final line end is dropped.
    EXPECT_EQ(testing::read_text(client_file()), rendezvous + "\ntheme = 'dark'\n" + options);
    EXPECT_EQ(access(client_file()), kept);
    EXPECT_TRUE(others_beside(client_file()).empty());
}

TEST_F(WriteServerConfig, LeavesAFileThatNamesTheServerAloneAndHandlesTheOtherOnItsOwn) {
    const std::string mentioned = "# 203.0.113.7\nkey = 'someone else'\n";
    // The address in a comment is enough to leave the file alone, although its key belongs to
    // another server.
    testing::write_text(client_file(), mentioned);
    // Whole seconds, which every file system and library keeps.
    const auto old_time = std::chrono::floor<std::chrono::seconds>(
        fs::file_time_type::clock::now() - std::chrono::hours(24));
    // Set a day back, so that even writing identical bytes would show as a newer time.
    fs::last_write_time(client_file(), old_time);

    write_server_config(folders, settings);
    EXPECT_EQ(testing::read_text(client_file()), mentioned);
    EXPECT_EQ(fs::last_write_time(client_file()), old_time) << "the file was written again";
    EXPECT_EQ(testing::read_text(own_build_file()), five_lines);
}

TEST_F(WriteServerConfig, ReadsOnlyWellFormedUtf8) {
    // Each piece sits in a file that names the server: a well-formed one leaves the file alone,
    // a malformed one makes it count as empty.
    const std::vector<std::pair<std::string, bool>> pieces{
        {"\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xF0\x90\x80\x80", true},
        {"\xF4\x8F\xBF\xBF \xF0\x9F\x98\x80 \xEA\xB0\x80", true},
        {"\xEF\xBB\xBF", true},
        {"\xC0\xAF", false},
        {"\xC1\xBF", false},
        {"\xE0\x9F\xBF", false},
        {"\xF0\x8F\xBF\xBF", false},
        {"\xED\xA0\x80", false},
        {"\xED\xBF\xBF", false},
        {"\xF4\x90\x80\x80", false},
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"\x80", false},
        {"\xE2\x82 ", false},
        {"\xF0\x9F\x98", false},
    };
    for (const auto& [piece, well_formed] : pieces) {
        // The address is present in every text, so the outcome depends on the piece alone. The
        // line feed also ends the last piece in the middle of its sequence, which must count as
        // malformed.
        const std::string text = piece + "\nrendezvous_server = '203.0.113.7'";
        testing::write_text(client_file(), text);
        write_server_config(folders, settings);
        EXPECT_EQ(testing::read_text(client_file()), well_formed ? text : five_lines)
            << ::testing::PrintToString(piece);
    }
}

TEST_F(WriteServerConfig, AsksForTheRoamingFolderAgainForEachFile) {
    const ScriptedConfigFolders missing_first({std::nullopt, root.path() / "b", root.path() / "b"});
    write_server_config(missing_first, settings);
    EXPECT_EQ(missing_first.asked(), 3U);
    EXPECT_FALSE(fs::exists(root.path() / "b" / client_folder()));
    EXPECT_EQ(testing::read_text(root.path() / "b" / own_build_relative()), five_lines);
    EXPECT_EQ(testing::read_text(root.path() / "b" / client_places().settings_files[2]),
              five_lines);

    const ScriptedConfigFolders moving({root.path() / "c", root.path() / "d"});
    write_server_config(moving, settings);
    EXPECT_EQ(testing::read_text(root.path() / "c" / client_relative()), five_lines);
    EXPECT_EQ(testing::read_text(root.path() / "d" / own_build_relative()), five_lines);
    EXPECT_FALSE(fs::exists(root.path() / "c" / own_build_folder()));
}

TEST_F(WriteServerConfig, PassesOverMissingFoldersAndUnwritableFiles) {
    folders.roaming.reset();
    write_server_config(folders, settings);
    // Without a roaming folder nothing is created, not even in some fallback place.
    EXPECT_TRUE(fs::is_empty(root.path()));

    folders.roaming = root.path() / "roaming";
    // Creates a folder at the file's own path, which no write can replace. The attempt must leave
    // it there, clear away its temporary file and still go on to the second file.
    fs::create_directories(client_file());
    write_server_config(folders, settings);
    EXPECT_TRUE(fs::is_directory(client_file()));
    EXPECT_TRUE(others_beside(client_file()).empty());
    EXPECT_EQ(testing::read_text(own_build_file()), five_lines);
}

TEST_F(WriteServerConfig, AFileThatIsASymbolicLinkStaysOne) {
    const fs::path real = root.path() / "dotfiles" / "RustDesk2.toml";
    testing::write_text(real, "theme = 'dark'");
    fs::create_directories(client_file().parent_path());
    std::error_code error;
    // The error code keeps a refusal from throwing, as some systems need a special right to create
    // links. The test is then skipped, not failed.
    fs::create_symlink(real, client_file(), error);
    if (error) {
        GTEST_SKIP() << "no symbolic links here: " << error.message();
    }
    write_server_config(folders, settings);
    // Must hold before read_symlink, which throws on anything but a link. Renaming a new file over
    // the link would break this.
    ASSERT_TRUE(fs::is_symlink(client_file()));
    EXPECT_EQ(fs::read_symlink(client_file()), real);
    EXPECT_EQ(testing::read_text(real), rendezvous + "\ntheme = 'dark'\n" + options);
    EXPECT_TRUE(others_beside(client_file()).empty());
    // A temporary file may be made beside the link or beside its target, so both folders are
    // checked.
    EXPECT_TRUE(others_beside(real).empty());
}

TEST_F(WriteServerConfig, RewritesAHugeFile) {
    // 1U << 20U is 1,048,576 letters, so the 50 lines come to a little over 50 MiB. The Korean
    // ending puts multi-byte characters throughout the text.
    const std::string long_value = "note = '" + std::string(1U << 20U, 'y') + "설정'";
    std::string huge = "[options]\r\nkey = 'old'\r\n";
    // The heading is the first input line and the old key goes, so the five lines come first and
    // the long values follow directly.
    std::string expected = five_lines;
    for (int line = 0; line < 50; ++line) {
        huge += long_value + "\r\n";
        expected += "\n" + long_value;
    }
    testing::write_text(client_file(), huge);
    write_server_config(folders, settings);
    // Compared as a whole, but not printed whole.
    EXPECT_TRUE(testing::read_text(client_file()) == expected);
}

} // namespace
} // namespace halvorin
