/*
 * Checks the order in which the client is looked for, on a made-up machine inside a temporary
 * folder. A test puts files in place, may take away or script the known folders, and compares the
 * path that comes back. The expected order is: a remembered client that can still be started, the
 * installation paths, the manager's own folder, the fixed places in Downloads and then on the
 * Desktop, a scan of Downloads two folders deep, and last the fallback path. Further tests cover
 * links, folders that cannot be listed and this system's real places.
 */
#include "connection/client_locator.h"
#include "platform/files.h"
#include "support/captured_errors.h"
#include "support/test_environment.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace halvorin {
namespace {

namespace fs = std::filesystem;
using testing::FixedFolders;
using testing::TemporaryFolder;
using testing::write_text;

// Whether the system can name a known folder; an unresolved one is an empty optional.
enum class Known { Resolved, Unresolved };

// Every place lies inside one temporary folder; the installation paths stand in for the
// system's own under "opt" and "usr".
class Machine {
  public:
    // The three known folders exist even in a case without files, so a place is missed there for
    // want of a client and not for want of its folder.
    Machine() {
        // "halvorin.exe" differs from the folder "Halvorin" even where case does not count.
        places.file_names = {"halvorin.exe", "rustdesk"};
        // The order of this list is the order of preference: halvorin.exe, then the rustdesk
        // beside it, then the plain installation.
        places.install_paths = {text("opt/halvorin/halvorin.exe"), text("opt/halvorin/rustdesk"),
                                text("usr/bin/rustdesk")};
        // The cases below combine these names up to two deep, even the same one twice, as in
        // Downloads/Halvorin/Halvorin/rustdesk.
        places.download_folder_names = {"Halvorin-Setup", "halvorin-receiver",
                                        "rustdesk-unsigned-windows-x86_64", "Halvorin"};
        // No file is ever made here: the fallback is returned without having to exist.
        places.fallback_path = text("fallback/rustdesk");
        folders.downloads_folder = root() / "Downloads";
        folders.desktop_folder = root() / "Desktop";
        folders.executable = root() / "bin" / "halvorin-manager";
        fs::create_directories(root() / "Downloads");
        fs::create_directories(root() / "Desktop");
        fs::create_directories(root() / "bin");
    }

    const fs::path& root() const { return m_root.path(); }
    // Turns the slashes of `relative` into the system's own separator, so the text can be compared
    // with what the locator returns on Windows too.
    std::string text(const std::string& relative) const {
        return path_to_text((root() / relative).make_preferred());
    }
    void add_file(const std::string& relative) const { write_text(root() / relative, "client"); }
    void add_folder(const std::string& relative) const {
        fs::create_directories(root() / relative);
    }
    // Searches without a remembered client; the test for that one calls locate_client itself with
    // a third argument.
    std::string locate() const { return locate_client(folders, places); }

    // Open to the tests, which clear or replace single folders before they search.
    ClientPlaces places;
    FixedFolders folders;

  private:
    // Although declared last, it is made before the constructor's body runs, which needs its path
    // for the members above.
    TemporaryFolder m_root;
};

// One arrangement of files and folders and the client that must be chosen. The later fields have
// defaults, so a row names them just where it departs from a machine with both known folders.
struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string expected; // relative to the root; empty for the fallback
    std::vector<std::string> folders = {};
    Known downloads = Known::Resolved;
    Known desktop = Known::Resolved;
};

// Most rows pit two neighbouring ranks against each other, with the loser present as well, so that
// a swapped order fails. For example, Downloads/Tools/halvorin.exe loses to Desktop/rustdesk:
// "Tools" is no download folder name, so the scan alone can find it, and the scan comes after the
// Desktop. Within a known folder the file name outweighs the depth: a halvorin.exe two folders
// down beats a rustdesk at the top.
const std::vector<Case> cases = {
    {"nothing anywhere gives the fallback", {}, ""},
    {"installed beats Downloads",
     {"usr/bin/rustdesk", "Downloads/halvorin.exe"},
     "usr/bin/rustdesk"},
    {"Halvorin's installed build beats its installed rustdesk",
     {"opt/halvorin/rustdesk", "opt/halvorin/halvorin.exe", "usr/bin/rustdesk"},
     "opt/halvorin/halvorin.exe"},
    {"Halvorin's installed rustdesk beats the plain installation",
     {"usr/bin/rustdesk", "opt/halvorin/rustdesk"},
     "opt/halvorin/rustdesk"},
    {"an installation beats a client next to the executable",
     {"bin/halvorin.exe", "usr/bin/rustdesk"},
     "usr/bin/rustdesk"},
    {"next to the executable without an installation",
     {"bin/rustdesk", "Downloads/halvorin.exe"},
     "bin/rustdesk"},
    {"next to the executable, halvorin first",
     {"bin/rustdesk", "bin/halvorin.exe"},
     "bin/halvorin.exe"},
    {"every halvorin of a known folder before its rustdesk",
     {"Downloads/rustdesk", "Downloads/Halvorin-Setup/halvorin.exe"},
     "Downloads/Halvorin-Setup/halvorin.exe"},
    {"the deepest halvorin of a known folder before its rustdesk",
     {"Downloads/rustdesk", "Downloads/Halvorin/Halvorin/halvorin.exe"},
     "Downloads/Halvorin/Halvorin/halvorin.exe"},
    {"a download folder's own subfolders before the next download folder",
     {"Downloads/Halvorin/halvorin.exe", "Downloads/Halvorin-Setup/Halvorin/halvorin.exe"},
     "Downloads/Halvorin-Setup/Halvorin/halvorin.exe"},
    {"the last Downloads candidate beats the first Desktop one",
     {"Desktop/halvorin.exe", "Downloads/Halvorin/Halvorin/rustdesk"},
     "Downloads/Halvorin/Halvorin/rustdesk"},
    {"Desktop beats a client only the scan finds",
     {"Downloads/Tools/halvorin.exe", "Desktop/rustdesk"},
     "Desktop/rustdesk"},
    {"the scan finds a client one folder down",
     {"Downloads/Tools/rustdesk"},
     "Downloads/Tools/rustdesk"},
    {"the scan finds a client two folders down",
     {"Downloads/A/B/rustdesk"},
     "Downloads/A/B/rustdesk"},
    {"the scan does not go three folders down", {"Downloads/A/B/C/rustdesk"}, ""},
    {"the scan tests a folder's names before its subfolders",
     {"Downloads/A/B/halvorin.exe", "Downloads/A/rustdesk"},
     "Downloads/A/rustdesk"},
    {"the Desktop is not scanned", {"Desktop/A/B/rustdesk", "Desktop/Tools/halvorin.exe"}, ""},
    {"Desktop two download folders down",
     {"Desktop/Halvorin-Setup/rustdesk-unsigned-windows-x86_64/rustdesk"},
     "Desktop/Halvorin-Setup/rustdesk-unsigned-windows-x86_64/rustdesk"},
    {"the same download folder name twice",
     {"Desktop/Halvorin/Halvorin/rustdesk"},
     "Desktop/Halvorin/Halvorin/rustdesk"},
    {"Desktop under one download folder and one other folder",
     {"Desktop/Halvorin/Tools/rustdesk"},
     ""},
    {"a folder named like the client counts",
     {"Downloads/rustdesk"},
     "Downloads/Halvorin-Setup/halvorin.exe",
     {"Downloads/Halvorin-Setup/halvorin.exe"}},
    {"a folder named like the client counts in the scan",
     {},
     "Downloads/Tools/rustdesk",
     {"Downloads/Tools/rustdesk"}},
    {"an unresolved Downloads is skipped",
     {"Downloads/halvorin.exe", "Downloads/Tools/halvorin.exe", "Desktop/rustdesk"},
     "Desktop/rustdesk",
     {},
     Known::Unresolved},
    {"an unresolved Desktop is skipped",
     {"Desktop/halvorin.exe", "Downloads/Tools/rustdesk"},
     "Downloads/Tools/rustdesk",
     {},
     Known::Resolved,
     Known::Unresolved},
};

TEST(ClientLocator, ChoosesTheFirstPlaceThatExists) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new machine for each row, so no file of an earlier row can be found.
        Machine machine;
        for (const std::string& file : c.files) {
            machine.add_file(file);
        }
        for (const std::string& folder : c.folders) {
            machine.add_folder(folder);
        }
        // The folder and its files stay on the disk; what is lost is the system's answer to where
        // it is.
        if (c.downloads == Known::Unresolved) {
            machine.folders.downloads_folder.reset();
        }
        if (c.desktop == Known::Unresolved) {
            machine.folders.desktop_folder.reset();
        }
        const std::string expected =
            c.expected.empty() ? machine.places.fallback_path : machine.text(c.expected);
        // Compared as paths, where a doubled separator makes no difference;
        // JoinsWithoutDoublingTheSeparator compares the text itself.
        EXPECT_EQ(path_from_text(machine.locate()), path_from_text(expected));
    }
}

TEST(ClientLocator, ARememberedClientComesFirstWhileItCanStillBeStarted) {
    // `make` prepares what lies at the remembered path when the search begins; for "gone" it does
    // nothing.
    struct Remembered {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool chosen;
    };
    // A folder at the remembered path is refused, unlike in the download places, where a folder
    // named like the client counts.
    std::vector<Remembered> cases = {
        {"a program", [](const fs::path& path) { testing::write_program(path); }, true},
        {"gone", [](const fs::path&) {}, false},
        {"a folder now", [](const fs::path& path) { fs::create_directories(path); }, false},
    };
#ifndef _WIN32
    // write_text sets no execute permission, which is what rules this file out. Windows has no
    // such bit, so the row is left out there.
    cases.push_back(
        {"no longer executable", [](const fs::path& path) { write_text(path, "client"); }, false});
#endif
    for (const Remembered& c : cases) {
        SCOPED_TRACE(c.what);
        Machine machine;
        // An installed client stands ready in every row: it must lose to a good remembered client
        // and be chosen in place of a bad one.
        machine.add_file("opt/halvorin/halvorin.exe");
        const fs::path remembered = machine.root() / "chosen" / "client";
        c.make(remembered);
        // Begins after the file is prepared and before the search, so it holds what the search
        // itself reports.
        testing::CapturedErrors errors;
        const std::string found =
            locate_client(machine.folders, machine.places, path_to_text(remembered));
        EXPECT_EQ(found,
                  c.chosen ? path_to_text(remembered) : machine.text("opt/halvorin/halvorin.exe"));
        // Works in both directions: the path must appear in the message when the client is passed
        // over, and must not when it is chosen.
        EXPECT_EQ(errors.text().find(path_to_text(remembered)) != std::string::npos, !c.chosen)
            << "a remembered client passed over is reported";
    }
}

TEST(ClientLocator, JoinsWithoutDoublingTheSeparator) {
    // One place for each way of joining: directly in Downloads, one and two download folder names
    // down, and one and two folders down in the scan.
    for (const char* place : {"Downloads/rustdesk", "Downloads/Halvorin/rustdesk",
                              "Downloads/Halvorin/Halvorin/rustdesk", "Downloads/A/rustdesk",
                              "Downloads/A/B/rustdesk"}) {
        SCOPED_TRACE(place);
        Machine machine;
        // Appending an empty path adds a trailing separator. Plain joining of text would then give
        // "Downloads//rustdesk".
        machine.folders.downloads_folder = machine.root() / "Downloads" / "";
        machine.add_file(place);
        EXPECT_EQ(machine.locate(), path_to_text((machine.root() / place).make_preferred()));
    }
}

TEST(ClientLocator, WithoutAnyFolderOnlyInstallationsCount) {
    Machine machine;
    // Empties all four folders at once. The files added next exist on the disk, but no known
    // folder leads to them.
    machine.folders = FixedFolders{};
    machine.add_file("bin/halvorin.exe");
    machine.add_file("Downloads/halvorin.exe");
    EXPECT_EQ(machine.locate(), machine.places.fallback_path);
    machine.add_file("usr/bin/rustdesk");
    EXPECT_EQ(machine.locate(), machine.text("usr/bin/rustdesk"));
}

// Answers each folder request from a script, so a failed request is seen to skip only itself.
class ScriptedFolders final : public Folders {
  public:
    // Mutable because the requests are const in Folders, yet each one uses up an answer.
    mutable std::vector<std::optional<fs::path>> executables;
    mutable std::vector<std::optional<fs::path>> downloads_answers;

    std::optional<fs::path> roaming_app_data() const override { return std::nullopt; }
    std::optional<fs::path> desktop() const override { return std::nullopt; }
    std::optional<fs::path> downloads() const override { return next(downloads_answers); }
    std::optional<fs::path> own_executable() const override { return next(executables); }

  private:
    // Takes the answers from the front, one for each request. A script that has run out answers
    // like a folder the system cannot name, so a test lists just the answers it cares about.
    static std::optional<fs::path> next(std::vector<std::optional<fs::path>>& answers) {
        if (answers.empty()) {
            return std::nullopt;
        }
        auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
};

TEST(ClientLocator, AsksForTheExecutableAnewForEachName) {
    Machine machine;
    machine.add_file("bin/rustdesk");
    ScriptedFolders folders;
    // The first request, for halvorin.exe, fails; the second, for rustdesk, names bin, where that
    // file lies. One failed request must not end the search beside the executable.
    folders.executables = {std::nullopt, machine.root() / "bin" / "halvorin-manager"};
    EXPECT_EQ(locate_client(folders, machine.places), machine.text("bin/rustdesk"));

    machine.add_file("other/halvorin.exe");
    // Now halvorin.exe is looked for in bin and rustdesk in other, and each folder holds just the
    // other name. An answer kept from the first request would find bin/rustdesk instead of giving
    // the fallback.
    folders.executables = {machine.root() / "bin" / "halvorin-manager",
                           machine.root() / "other" / "halvorin-manager"};
    EXPECT_EQ(locate_client(folders, machine.places), machine.places.fallback_path);
}

TEST(ClientLocator, ResolvesDownloadsAgainForTheScan) {
    Machine machine;
    machine.add_file("Downloads/Tools/rustdesk");
    ScriptedFolders folders;
    // The fixed places get no folder, the scan gets the real one. Were the first answer reused,
    // the scan would be skipped and the fallback returned.
    folders.downloads_answers = {std::nullopt, machine.root() / "Downloads"};
    EXPECT_EQ(locate_client(folders, machine.places), machine.text("Downloads/Tools/rustdesk"));
}

TEST(ClientLocator, FollowsLinks) {
    Machine machine;
    machine.add_file("elsewhere/client/rustdesk");
    std::error_code error;
    // This name ranks first in Downloads, so a search that took the link itself for a file would
    // return it. Making links can fail, on Windows for want of a privilege, hence the error code
    // and the skip.
    fs::create_symlink(machine.root() / "missing", machine.root() / "Downloads" / "halvorin.exe",
                       error);
    if (error) {
        GTEST_SKIP() << "cannot make links here: " << error.message();
    }
    // "Linked" is not among the download folder names, so the client behind it can be reached by
    // the scan alone.
    fs::create_directory_symlink(machine.root() / "elsewhere" / "client",
                                 machine.root() / "Downloads" / "Linked");
    // A dangling link is no client; a linked folder is scanned like any other.
    EXPECT_EQ(path_from_text(machine.locate()),
              machine.root() / "Downloads" / "Linked" / "rustdesk");

    // A link to an existing client does count, and as a fixed Desktop place it comes before the
    // one the scan found.
    fs::create_symlink(machine.root() / "elsewhere" / "client" / "rustdesk",
                       machine.root() / "Desktop" / "halvorin.exe");
    EXPECT_EQ(machine.locate(), machine.text("Desktop/halvorin.exe"));
}

// Leaves a folder only the given permissions while it lives.
class Restricted {
  public:
    Restricted(fs::path folder, fs::perms kept) : m_folder(std::move(folder)) {
        // Replaces the permissions rather than adding to them: perms::none leaves no right at all.
        fs::permissions(m_folder, kept);
    }
    Restricted(const Restricted&) = delete;
    Restricted& operator=(const Restricted&) = delete;
    ~Restricted() {
        std::error_code ignored;
        // Gives the owner full rights again, without which the temporary folder could not be
        // emptied. An object of this class must therefore end before the Machine it works on,
        // which declaring it later ensures.
        fs::permissions(m_folder, fs::perms::owner_all, ignored);
    }
    // Permissions do not stop root, for one.
    bool stops_listing() const {
        // Tries to open the folder instead of reading its permissions, since these do not tell
        // whether the user is bound by them.
        std::error_code error;
        fs::directory_iterator listing(m_folder, error);
        return static_cast<bool>(error);
    }

  private:
    fs::path m_folder;
};

TEST(ClientLocator, SkipsFoldersThatCannotBeListed) {
    Machine machine;
    machine.add_file("Downloads/Open/Inner/rustdesk");
    // Several, so that some are listed before the open one whatever the listing order.
    std::vector<std::unique_ptr<Restricted>> locked;
    // The file goes in before the folder is locked, as it could not be written afterwards. Each
    // locked folder holds a halvorin.exe, the preferred name, which would be a wrong result if it
    // were found.
    for (const char* name : {"Locked-1", "Locked-2", "Locked-3", "Locked-4"}) {
        machine.add_file(std::string("Downloads/") + name + "/Inner/halvorin.exe");
        locked.push_back(
            std::make_unique<Restricted>(machine.root() / "Downloads" / name, fs::perms::none));
    }
    // An entry whose type cannot be read, where links are possible.
    std::error_code no_links;
    // The link's target lies behind Locked-1, so following it fails. Where links cannot be made,
    // the test goes on without this entry.
    fs::create_directory_symlink(machine.root() / "Downloads" / "Locked-1" / "Inner",
                                 machine.root() / "Downloads" / "Unreadable", no_links);
    machine.add_file("Downloads/Open/Locked/halvorin.exe");
    // A locked folder at the second level too, beside the Inner folder that holds the expected
    // client.
    const Restricted locked_below(machine.root() / "Downloads" / "Open" / "Locked",
                                  fs::perms::none);
    // Asked after the locks are set, because it tests one of them; the locks are lifted on this
    // way out as well.
    if (!locked.front()->stops_listing()) {
        GTEST_SKIP() << "permissions do not stop this user from listing folders";
    }
    EXPECT_EQ(machine.locate(), machine.text("Downloads/Open/Inner/rustdesk"));

    // A Downloads that can be entered but not listed still yields its fixed places.
    machine.add_file("Downloads/Halvorin/rustdesk");
    {
        // The execute right alone lets a known path through the folder be opened, while listing
        // its entries fails.
        const Restricted unlisted(machine.root() / "Downloads", fs::perms::owner_exec);
        EXPECT_EQ(machine.locate(), machine.text("Downloads/Halvorin/rustdesk"));
        // Needs rights on the folder "Halvorin", which is not restricted. With this file gone the
        // scan alone could find Open/Inner/rustdesk, and as it cannot list Downloads, the fallback
        // is left.
        fs::remove(machine.root() / "Downloads" / "Halvorin" / "rustdesk");
        EXPECT_EQ(machine.locate(), machine.places.fallback_path);
    }
}

TEST(ClientLocator, UsesThisSystemsPlaces) {
    // These are real paths outside the temporary folder. A client installed there would come
    // before everything this test sets up, so the test is skipped.
    for (const std::string& installed : client_places().install_paths) {
        std::error_code error;
        if (fs::exists(path_from_text(installed), error)) {
            GTEST_SKIP() << "a client is installed at " << installed;
        }
    }
    Machine machine;
    EXPECT_EQ(find_rustdesk_path(machine.folders), client_places().fallback_path);

    const ClientPlaces& places = client_places();
    // Needs at least one download folder name and two file names in the real list. The second name
    // is used to show that the search does not stop at the first.
    const fs::path downloaded = machine.root() / "Downloads" / places.download_folder_names[0] /
                                path_from_text(places.file_names[1]);
    write_text(downloaded, "client");
    EXPECT_EQ(find_rustdesk_path(machine.folders), path_to_text(downloaded));
}

} // namespace
} // namespace halvorin
