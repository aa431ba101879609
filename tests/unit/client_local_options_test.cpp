#include "connection/client_local_options.h"
#include "platform/client_places.h"
#include "support/test_environment.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

const std::string no_tabs = "enable-open-new-connections-in-tabs = 'N'";
const std::string new_table = "[options]\n" + no_tabs;

struct LocalOptionsCase {
    const char* what;
    std::string text;
    std::optional<std::string> expected;
};

TEST(RewriteNewWindowOption, SetsTheOneLineAndKeepsTheOthers) {
    const std::vector<LocalOptionsCase> cases{
        {"empty text has no lines", "", new_table},
        {"a lone line feed is one empty line", "\n", "\n" + new_table},
        {"without a table one is appended; CRLF becomes LF, the final line end goes",
         "remote_id = '1'\r\n\r\nfav = []\r\n", "remote_id = '1'\n\nfav = []\n" + new_table},
        {"a carriage return not before a line feed stays", "a = 1\rb\r\nc = 2\r",
         "a = 1\rb\nc = 2\r\n" + new_table},
        {"the line goes right after the heading of a table without it",
         "remote_id = '1'\n[options]\ntheme = \"dark\"\n[ui_flutter]\nx = 1",
         "remote_id = '1'\n[options]\n" + no_tabs + "\ntheme = \"dark\"\n[ui_flutter]\nx = 1"},
        {"a heading with white space around it is the table's",
         "\u00A0 [options]\t\ntheme = 'dark'",
         "\u00A0 [options]\t\n" + no_tabs + "\ntheme = 'dark'"},
        {"a line that says Y is replaced where it stands",
         "[options]\ntheme = 'dark'\nenable-open-new-connections-in-tabs = \"Y\"\r\nlang = 'ko'",
         "[options]\ntheme = 'dark'\n" + no_tabs + "\nlang = 'ko'"},
        {"a quoted key, other spacing and a comment set it too",
         "[options]\n  \"enable-open-new-connections-in-tabs\"\t=  'Y' # tabs\n[a]",
         new_table + "\n[a]"},
        {"a lower-case n is not N", "[options]\n'enable-open-new-connections-in-tabs'='n'",
         new_table},
        {"nor is N followed by more than a comment",
         "[options]\nenable-open-new-connections-in-tabs = 'N' x", new_table},
        {"a second line in the table, which the client would refuse, goes",
         "[options]\nenable-open-new-connections-in-tabs = 'N'\nx = 1\n"
         "enable-open-new-connections-in-tabs = 'Y'",
         new_table + "\nx = 1"},
        {"the option in other tables or before any is another setting and stays",
         "enable-open-new-connections-in-tabs = 'Y'\n[options]\nx = 1\n[[peers]]\n"
         "enable-open-new-connections-in-tabs = 'Y'",
         "enable-open-new-connections-in-tabs = 'Y'\n[options]\n" + no_tabs +
             "\nx = 1\n[[peers]]\nenable-open-new-connections-in-tabs = 'Y'"},
        {"only the first table counts; a second heading ends it",
         "[options]\nx = 1\n[options]\nenable-open-new-connections-in-tabs = 'Y'",
         "[options]\n" + no_tabs + "\nx = 1\n[options]\nenable-open-new-connections-in-tabs = 'Y'"},
        {"longer keys, keys in other cases and commented lines are other lines",
         "[options]\nenable-open-new-connections-in-tabs-x = 'Y'\n"
         "Enable-Open-New-Connections-In-Tabs = 'Y'\n# enable-open-new-connections-in-tabs = 'Y'",
         new_table + "\nenable-open-new-connections-in-tabs-x = 'Y'\n"
                     "Enable-Open-New-Connections-In-Tabs = 'Y'\n# "
                     "enable-open-new-connections-in-tabs = 'Y'"},
        {"a capitalised or commented heading is no table: one is appended",
         "[Options]\nenable-open-new-connections-in-tabs = 'Y'\n[options] # x",
         "[Options]\nenable-open-new-connections-in-tabs = 'Y'\n[options] # x\n" + new_table},
        {"a table that says N already is left alone", "[options]\n" + no_tabs, std::nullopt},
        {"however it says so",
         "x = 1\r\n[options]\r\n\t\"enable-open-new-connections-in-tabs\"=\"N\"  # mine\r\n",
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto rewritten = rewrite_new_window_option(c.text);
        EXPECT_EQ(rewritten, c.expected) << c.what;
        if (rewritten) {
            EXPECT_EQ(rewrite_new_window_option(*rewritten), std::nullopt)
                << c.what << ": a rewritten text is left alone";
        }
    }
}

class WriteNewWindowOption : public ::testing::Test {
  protected:
    WriteNewWindowOption() { folders.roaming = root.path() / "roaming"; }

    // The client's own file and that of Halvorin's build of it.
    static const std::vector<fs::path>& relatives() { return client_places().local_settings_files; }
    fs::path file(std::size_t index) const { return *folders.roaming / relatives().at(index); }

    static std::vector<fs::path> entries_of(const fs::path& folder) {
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(folder)) {
            entries.push_back(entry.path().filename());
        }
        return entries;
    }
    static fs::perms access(const fs::path& path) {
        return fs::status(path).permissions() & fs::perms::all;
    }

    testing::TemporaryFolder root;
    testing::FixedFolders folders;
};

TEST_F(WriteNewWindowOption, EachClientFolderGetsItsOwnLocalSettingsFile) {
    ASSERT_EQ(relatives().size(), 2U);
    EXPECT_EQ(relatives()[0].filename(), "RustDesk_local.toml");
    EXPECT_EQ(relatives()[1].filename(), "Halvorin_local.toml");
    // Beside the server settings that each client reads.
    EXPECT_EQ(relatives()[0].parent_path(), client_places().settings_files[0].parent_path());
    EXPECT_EQ(relatives()[1].parent_path(), client_places().settings_files[1].parent_path());

    write_new_window_option(folders);
    for (std::size_t index = 0; index < 2; ++index) {
        EXPECT_EQ(testing::read_text(file(index)), new_table) << file(index);
        EXPECT_EQ(access(file(index)), testing::owner_only_permissions()) << file(index);
        EXPECT_EQ(entries_of(file(index).parent_path()), std::vector{file(index).filename()})
            << "nothing is left beside it";
    }
}

TEST_F(WriteNewWindowOption, KeepsOtherLinesAndPermissionsAndLeavesAFileThatSaysNAlone) {
    testing::write_text(file(0), "remote_id = '7'\r\n[options]\r\nlang = 'ko'\r\n"
                                 "enable-open-new-connections-in-tabs = \"Y\"\r\n");
    fs::permissions(file(0), fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::others_read);
    const fs::perms kept = access(file(0));
    const std::string says_no = "[options]\r\nenable-open-new-connections-in-tabs = \"N\"\r\n";
    testing::write_text(file(1), says_no);
    // Whole seconds, which every file system and library keeps.
    const auto old_time = std::chrono::floor<std::chrono::seconds>(
        fs::file_time_type::clock::now() - std::chrono::hours(24));
    fs::last_write_time(file(1), old_time);

    write_new_window_option(folders);
    EXPECT_EQ(testing::read_text(file(0)), "remote_id = '7'\n[options]\nlang = 'ko'\n" + no_tabs);
    EXPECT_EQ(access(file(0)), kept);
    EXPECT_EQ(testing::read_text(file(1)), says_no);
    EXPECT_EQ(fs::last_write_time(file(1)), old_time) << "the file was written again";
}

TEST_F(WriteNewWindowOption, PassesOverWhatCannotBeWrittenAndTakesMalformedTextAsEmpty) {
    folders.roaming.reset();
    write_new_window_option(folders);
    EXPECT_TRUE(fs::is_empty(root.path()));

    folders.roaming = root.path() / "roaming";
    fs::create_directories(file(0));
    testing::write_text(file(1), "[options]\n\xC0\xAF = 'x'");
    write_new_window_option(folders);
    EXPECT_TRUE(fs::is_directory(file(0)));
    EXPECT_TRUE(fs::is_empty(file(0)));
    EXPECT_EQ(testing::read_text(file(1)), new_table);
}

TEST_F(WriteNewWindowOption, AFileThatIsASymbolicLinkStaysOne) {
    const fs::path real = root.path() / "dotfiles" / "RustDesk_local.toml";
    testing::write_text(real, "remote_id = '7'");
    fs::create_directories(file(0).parent_path());
    std::error_code error;
    fs::create_symlink(real, file(0), error);
    if (error) {
        GTEST_SKIP() << "no symbolic links here: " << error.message();
    }
    write_new_window_option(folders);
    ASSERT_TRUE(fs::is_symlink(file(0)));
    EXPECT_EQ(fs::read_symlink(file(0)), real);
    EXPECT_EQ(testing::read_text(real), "remote_id = '7'\n" + new_table);
    EXPECT_EQ(entries_of(real.parent_path()), std::vector{real.filename()});
}

} // namespace
} // namespace halvorin
