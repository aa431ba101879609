// The list's CSV import and export, and the PCs that the client remembers, through the manager.
#include "connection/connection_manager.h"
#include "platform/client_places.h"
#include "platform/files.h"
#include "support/test_environment.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace halvorin {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TestEnvironment;
using testing::write_text;

std::vector<std::string> names_of(const std::vector<PcConnection>& list) {
    std::vector<std::string> names;
    for (const PcConnection& record : list) {
        names.push_back(record.name);
    }
    return names;
}

// Gives each test an empty list in an environment of its own. Tests hand over real files and look
// at the result both in the manager and in the saved list.
class CsvTransfer : public ::testing::Test {
  protected:
    // Writes the text under the test's own root and returns the path as text, the form that
    // import_csv takes.
    std::string file(std::string_view name, std::string_view text) const {
        const fs::path path = env.root.path() / name;
        write_text(path, text);
        return path_to_text(path);
    }
    // Counts the records in the list file on disk, so a change that was made in memory but not
    // saved shows up as a difference.
    std::size_t saved_records() const {
        return nlohmann::json::parse(read_text(env.list_file())).size();
    }

    TestEnvironment env;
    // Declared after env because it is built from it; members are destroyed in reverse order, so
    // the manager goes while its environment still exists.
    ConnectionManager manager{env.environment()};
};

TEST_F(CsvTransfer, ADryRunSaysWhatAnImportWillDoAndTheImportDoesIt) {
    const PcConnection held = manager.add_connection("Old name", "111222333", "old", false);
    const std::string path = file("pcs.csv", "name,id,password,auto_connect\n"
                                             "New name,111 222 333,new,yes\n"
                                             "Fresh,444555666,,no\n"
                                             "Again,444 555 666,,no\n"
                                             "Broken,,,\n");
    for (const bool update : {false, true}) {
        const auto dry = manager.import_csv(path, update, true);
        ASSERT_TRUE(dry) << dry.error();
        EXPECT_EQ(dry->added, 1U);
        EXPECT_EQ(dry->updated, update ? 1U : 0U);
        ASSERT_EQ(dry->refused.size(), 1U);
        EXPECT_EQ(dry->refused[0].line, 5U);
        // The list's own PC (unless updated) and a repeat of an earlier row.
        ASSERT_EQ(dry->duplicates.size(), update ? 1U : 2U);
        EXPECT_EQ(dry->duplicates.back().line, 4U);
        EXPECT_EQ(dry->duplicates.back().rustdesk_id, "444 555 666");
        EXPECT_EQ(names_of(manager.get_connections()), std::vector<std::string>{"Old name"});
    }

    const auto done = manager.import_csv(path, true, false);
    ASSERT_TRUE(done) << done.error();
    const auto list = manager.get_connections();
    // The updated PC keeps its place at the front and the new one is appended.
    ASSERT_EQ(names_of(list), (std::vector<std::string>{"New name", "Fresh"}));
    // The updated PC keeps its record: id and history.
    EXPECT_EQ(list[0].id, held.id);
    EXPECT_EQ(list[0].password, "new");
    EXPECT_TRUE(list[0].auto_connect);
    // An empty password cell gives no password at all, not an empty one.
    EXPECT_EQ(list[1].password, std::nullopt);
    EXPECT_EQ(saved_records(), 2U);
}

TEST_F(CsvTransfer, AnUpdateWithoutAPasswordKeepsTheOneSaved) {
    manager.add_connection("A", "1", "kept", true);
    // The file has no password column, so the import has nothing to say about the password, while
    // the name and auto_connect it does give replace the old values.
    ASSERT_TRUE(
        manager.import_csv(file("a.csv", "name,id,auto_connect\nB,1,false\n"), true, false));
    const auto list = manager.get_connections();
    EXPECT_EQ(list[0].name, "B");
    EXPECT_EQ(list[0].password, "kept");
    EXPECT_FALSE(list[0].auto_connect);
}

TEST_F(CsvTransfer, TwentyThousandRowsComeInWithOneSave) {
    std::string text = "name,rustdesk_id\n";
    for (int i = 0; i < 20000; ++i) {
        // The IDs run from 100000000 to 100019999 without a repeat, so no row can be dropped as a
        // duplicate and the three counts below must agree.
        text += "PC " + std::to_string(i) + "," + std::to_string(100000000 + i) + "\n";
    }
    const auto report = manager.import_csv(file("many.csv", text), false, false);
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->added, 20000U);
    EXPECT_EQ(manager.get_connections().size(), 20000U);
    EXPECT_EQ(saved_records(), 20000U);
}

TEST_F(CsvTransfer, FilesThatCannotBeReadChangeNothing) {
    const fs::path huge = env.root.path() / "huge.csv";
    {
        std::ofstream out(huge);
        out << "name,id\n";
    }
    // Grows the file to 100 × 2^20 bytes without writing them, which is enough to pass the 32 MB
    // limit.
    fs::resize_file(huge, std::uintmax_t{100} << 20U);
    const struct {
        const char* what;
        std::string path;
        std::string failure;
    } cases[] = {
        {"100 MB", path_to_text(huge), "너무 큽니다: 100 MB (32 MB까지"},
        {"missing", path_to_text(env.root.path() / "none.csv"), "CSV 파일을 읽을 수 없습니다"},
        {"a folder", path_to_text(env.root.path()), "CSV 파일을 읽을 수 없습니다"},
        {"no ID column", file("bad.csv", "name\nA\n"), "열이 없습니다"},
    };
    for (const auto& c : cases) {
        const auto report = manager.import_csv(c.path, false, false);
        ASSERT_FALSE(report) << c.what;
        // Looks for part of the message, since the rest of it may vary from case to case.
        EXPECT_NE(report.error().find(c.failure), std::string::npos)
            << c.what << ": " << report.error();
    }
    EXPECT_TRUE(manager.get_connections().empty());
}

TEST_F(CsvTransfer, AnExportReadsBackAsTheSameListInTheSameOrder) {
    // The three records hold what a CSV writer can get wrong: a comma and quotes, a line break
    // inside a name, and fields that begin with "=" or "-". Whatever the export does to such
    // fields, the import has to undo it.
    manager.add_connection("Kim, \"Lee\"", "111 222 333", "p,w", true);
    manager.add_connection("서버실\n2층", "2", std::nullopt, false);
    manager.add_connection("=cmd", "3", "-x", false);
    const std::string path = path_to_text(env.root.path() / "out.csv");
    ASSERT_TRUE(manager.export_csv(path, true));

    // A second environment keeps the two lists apart; importing into the first would only find
    // duplicates.
    TestEnvironment other;
    ConnectionManager elsewhere(other.environment());
    const auto report = elsewhere.import_csv(path, false, false);
    ASSERT_TRUE(report) << report.error();
    const auto before = manager.get_connections();
    const auto after = elsewhere.get_connections();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t at = 0; at < before.size(); ++at) {
        EXPECT_EQ(after[at].name, before[at].name) << at;
        EXPECT_EQ(after[at].rustdesk_id, before[at].rustdesk_id) << at;
        EXPECT_EQ(after[at].password, before[at].password) << at;
        EXPECT_EQ(after[at].auto_connect, before[at].auto_connect) << at;
    }
}

#ifndef _WIN32
TEST_F(CsvTransfer, AnExportWithPasswordsIsTheOperatorsAloneEvenOverAnOpenFile) {
    manager.add_connection("A", "1", "secret", false);
    const fs::path open_file = env.root.path() / "open.csv";
    write_text(open_file, "old");
    // Starts from a file that others may read, because overwriting a file normally keeps its mode.
    // The export has to narrow 0644 to 0600 itself.
    fs::permissions(open_file, fs::perms(0644));
    ASSERT_TRUE(manager.export_csv(path_to_text(open_file), true));
    EXPECT_EQ(fs::status(open_file).permissions() & fs::perms::all, fs::perms(0600));

    const fs::path plain = env.root.path() / "plain.csv";
    ASSERT_TRUE(manager.export_csv(path_to_text(plain), false));
    EXPECT_EQ(read_text(plain).find("secret"), std::string::npos);
}
#endif

class ClientPeers : public ::testing::Test {
  protected:
    // The folder number is an index into the client's peer folders, relative to the roaming
    // folder; at() throws if there is no such folder.
    void write_peer(std::size_t folder, std::string_view file_name, std::string_view text) const {
        write_text(*env.folders->roaming / client_places().peer_folders.at(folder) /
                       path_from_text(file_name),
                   text);
    }

    TestEnvironment env;
};

TEST_F(ClientPeers, TheClientsPeerFilesListThePcsItKnowsWithoutTheirPasswords) {
    write_peer(0, "111222333.toml",
               "password = [1, 2, 3]\nsize = [0, 0, 0, 0]\n\n[options]\nalias = \"사무실\"\n\n"
               "[info]\nusername = \"kim\"\nhostname = \"OFFICE-1\"\nplatform = \"Windows\"\n");
    // Has no alias, so the host name becomes the shown name. The broken file after it still yields
    // a PC, known by its file name alone.
    write_peer(0, "444555666.toml", "[info]\nhostname = \"lab\"\nplatform = \"Linux\"\n");
    write_peer(0, "777888999.toml", "[info\nbroken = ");
    write_peer(0, "notes.txt", "[info]\nhostname = \"x\"\n");
    write_peer(0, "MTkyLjE2OC4xLjE6MjExMTg=.toml", "[info]\nhostname = \"x\"\n");
    // A folder with a fitting extension must not be taken for a peer file.
    fs::create_directories(*env.folders->roaming / client_places().peer_folders.at(0) / "sub.toml");
    // Our own build of the client; the first folder's file wins for an ID both know.
    write_peer(1, "111222333.toml", "[options]\nalias = \"other\"\n");
    write_peer(1, "123.toml", "");

    ConnectionManager manager(env.environment());
    manager.add_connection("Ours", "444 555 666", std::nullopt, false);
    const auto peers = manager.client_peers();
    std::vector<std::tuple<std::string, std::string, std::string, std::string, bool>> seen;
    for (const auto& known : peers) {
        seen.emplace_back(known.peer.id, known.peer.shown_name(), known.peer.username,
                          known.peer.platform, known.in_list);
    }
    // The order is that of text and not of numbers, so "123" stands between "111222333" and
    // "444555666". The last field is true for the PC whose ID the list holds with spaces.
    EXPECT_EQ(seen, (decltype(seen){
                        {"111222333", "사무실", "kim", "Windows", false},
                        {"123", "123", "", "", false},
                        {"444555666", "lab", "", "Linux", true},
                        {"777888999", "777888999", "", "", false},
                    }));

    // Four IDs are asked for and two are added, in the order asked: "444555666" is in the list
    // already and "unknown" is no peer of the client.
    const auto added = manager.add_client_peers({"111222333", "444555666", "123", "unknown"});
    EXPECT_EQ(names_of(added), (std::vector<std::string>{"사무실", "123"}));
    for (const PcConnection& record : added) {
        EXPECT_EQ(record.password, std::nullopt);
        EXPECT_FALSE(record.auto_connect);
    }
    EXPECT_EQ(names_of(manager.get_connections()),
              (std::vector<std::string>{"Ours", "사무실", "123"}));
}

} // namespace
} // namespace halvorin
