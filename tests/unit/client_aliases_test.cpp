#include "connection/client_aliases.h"
#include "platform/client_places.h"
#include "platform/files.h"
#include "support/test_environment.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halvorin {
namespace {

namespace fs = std::filesystem;

TEST(PeerAlias, IsTheNonEmptyStringAliasOfTheOptionsTable) {
    const struct {
        const char* what;
        std::string text;
        std::optional<std::string> alias;
    } cases[] = {
        {"as the client writes it",
         "password = []\nsize = [0, 0, 0, 0]\n\n[options]\nalias = \"사무실 PC\"\n"
         "codec-preference = \"auto\"\n\n[info]\nusername = \"kim\"\n",
         "사무실 PC"},
        {"escapes are read", "[options]\r\nalias = \"a \\\"b\\\" \\u00e9\\tc\"\r\n",
         "a \"b\" \u00e9\tc"},
        {"a literal string", "[options]\nalias = 'C:\\rooms\\3'", "C:\\rooms\\3"},
        {"an inline table", "options = { alias = \"x\" }", "x"},
        {"no alias", "[options]\nview-only = \"Y\"", std::nullopt},
        {"an empty alias", "[options]\nalias = \"\"", std::nullopt},
        {"an alias that is no string", "[options]\nalias = 5", std::nullopt},
        {"an alias in another table", "alias = \"top\"\n[info]\nalias = \"x\"", std::nullopt},
        {"options that are no table", "options = \"alias\"", std::nullopt},
        {"malformed TOML", "[options]\nalias = \"x\n", std::nullopt},
        {"a key twice", "[options]\nalias = \"x\"\nalias = \"y\"", std::nullopt},
        {"not UTF-8", "[options]\nalias = \"\xC0\xAF\"", std::nullopt},
        {"empty text", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(peer_alias(c.text), c.alias) << c.what;
    }
}

class ClientAliases : public ::testing::Test {
  protected:
    ClientAliases() { folders.roaming = root.path() / "roaming"; }

    static const std::vector<fs::path>& peer_folders() { return client_places().peer_folders; }
    fs::path peer_file(std::size_t folder, std::string_view id) const {
        return *folders.roaming / peer_folders().at(folder) /
               path_from_text(std::string(id) + ".toml");
    }
    void write_alias(std::size_t folder, std::string_view id, std::string_view alias) const {
        testing::write_text(peer_file(folder, id),
                            "[options]\nalias = \"" + std::string(alias) + "\"\n");
    }

    testing::TemporaryFolder root;
    testing::FixedFolders folders;
};

TEST_F(ClientAliases, ReadsThePeerFileOfEachClientFolderByTheIdWithoutBlanks) {
    ASSERT_EQ(peer_folders().size(), 2U);
    for (std::size_t folder = 0; folder < 2; ++folder) {
        // Beside the settings files of the same client.
        EXPECT_EQ(peer_folders()[folder].filename(), "peers");
        EXPECT_EQ(peer_folders()[folder].parent_path(),
                  client_places().settings_files[folder].parent_path());
    }
    write_alias(0, "123456789", "사무실");
    write_alias(1, "123456789", "Office");
    write_alias(0, "12345678", "another peer");
    EXPECT_EQ(client_aliases(folders, "123 456 789"),
              (std::vector<std::string>{"사무실", "Office"}));
    EXPECT_EQ(client_aliases(folders, "123456789"), (std::vector<std::string>{"사무실", "Office"}));

    testing::write_text(peer_file(0, "123456789"), "[options]\nalias = \"\"");
    EXPECT_EQ(client_aliases(folders, "123456789"), std::vector<std::string>{"Office"});
    EXPECT_TRUE(client_aliases(folders, "987654321").empty());

    folders.roaming.reset();
    EXPECT_TRUE(client_aliases(folders, "123456789").empty());
}

TEST_F(ClientAliases, FilesThatAreLargeUnreadableOrMalformedGiveNothing) {
    write_alias(1, "1", "kept");
    // A long alias in a file past the size a peer's settings come to.
    testing::write_text(peer_file(0, "1"),
                        "[options]\nalias = \"" + std::string(300 * 1024, 'x') + "\"\n");
    EXPECT_EQ(client_aliases(folders, "1"), std::vector<std::string>{"kept"});

    testing::write_text(peer_file(0, "1"), "[options\nalias = \"x\"");
    EXPECT_EQ(client_aliases(folders, "1"), std::vector<std::string>{"kept"});

    fs::remove(peer_file(0, "1"));
    fs::create_directories(peer_file(0, "1"));
    EXPECT_EQ(client_aliases(folders, "1"), std::vector<std::string>{"kept"});
}

TEST_F(ClientAliases, AnIdThatCouldLeaveThePeersFolderIsRefused) {
    // Files that such IDs would reach, inside and outside the peers folder.
    const fs::path client_folder = *folders.roaming / peer_folders()[0].parent_path();
    testing::write_text(client_folder / "x.toml", "[options]\nalias = \"outside\"");
    testing::write_text(client_folder / "peers" / "a" / "b.toml", "[options]\nalias = \"below\"");
    testing::write_text(client_folder / "peers" / "...toml", "[options]\nalias = \"dots\"");
    const std::vector<std::string> refused{
        "",   "   ", "../x", "..", "a/b", "a\\b", std::string("a\0b", 3), "1.2.3.4:21118",
        "a*", "a?",  "a|b",  "<a>"};
    for (const std::string& id : refused) {
        EXPECT_TRUE(client_aliases(folders, id).empty()) << ::testing::PrintToString(id);
    }
    // Dots that go nowhere are part of an ID.
    write_alias(0, "pc.example.org", "named");
    EXPECT_EQ(client_aliases(folders, "pc.example.org"), std::vector<std::string>{"named"});
}

} // namespace
} // namespace halvorin
