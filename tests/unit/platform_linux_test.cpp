/*
 * Exercises the Linux platform layer on the real file system: the lookup of the config folder, the
 * key file behind secret protection, capped reads, atomic writes, private folders and renames that
 * refuse to overwrite. The file and key tests work in temporary folders and compare error texts,
 * whole folder listings and permission bits. Where a call could block or several processes must
 * compete, children are forked and judged by a pipe, an exit status or the files they leave. One
 * fixed clock is shared by the key tests, so the names of keys set aside are known beforehand.
 */
#include "platform/files.h"
#include "platform/linux/folders_linux.h"
#include "platform/linux/sodium_secret_protector.h"
#include "support/scoped_variable.h"
#include "support/test_environment.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace halvorin {
namespace {

using testing::read_text;
using testing::ScopedVariable;
using testing::TemporaryFolder;
using testing::write_text;

namespace fs = std::filesystem;

// A set makes the comparison independent of directory order, and comparing the whole set lets a
// leftover temporary file show up as an extra name.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Follows symbolic links, since it uses stat. A failed stat gives 0, which matches none of the
// modes expected here, so a missing file fails the check.
unsigned access_bits(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0U;
}

// The suffix 20240305-140709 in the expected names comes from this clock. As its time stands
// still, a second key set aside meets a taken name.
const auto fixed_clock = std::make_shared<testing::FixedClock>();

TEST(LinuxFolders, RoamingFolderFollowsXdgConfigHomeThenHome) {
    // One object serves all three blocks, so the variables have to be read at each call and not
    // when the object is built.
    const LinuxFolders folders;
    {
        ScopedVariable home("HOME", "/home/op");
        ScopedVariable config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(folders.roaming_app_data(), "/cfg");
    }
    {
        ScopedVariable home("HOME", "/home/op");
        // The XDG base directory rules count a relative path as invalid, so the answer falls back
        // to HOME plus .config.
        ScopedVariable config("XDG_CONFIG_HOME", "relative/is/ignored");
        EXPECT_EQ(folders.roaming_app_data(), "/home/op/.config");
    }
    {
        ScopedVariable home("HOME", nullptr);
        ScopedVariable config("XDG_CONFIG_HOME", nullptr);
        EXPECT_FALSE(folders.roaming_app_data());
    }
    EXPECT_TRUE(folders.own_executable().has_value());
}

TEST(SodiumSecretProtector, RoundTripsUnderAPrivateKeyFileAndRefusesAnotherKey) {
    TemporaryFolder folder;
    // The app folder is not there yet; the first protect has to make it together with the key.
    const auto key = folder.path() / "app" / "secret.key";
    SodiumSecretProtector protector(key, fixed_clock);
    EXPECT_FALSE(protector.unprotect("anything")) << "no key yet, nothing to unprotect";

    for (const std::string& clear :
         {std::string(), std::string("p@ss 비밀번호"), std::string(5000, 'x')}) {
        auto sealed = protector.protect(clear);
        ASSERT_TRUE(sealed) << sealed.error();
        // An empty string is found at position 0 of any text, so the empty case looks for the byte
        // 0x01 instead, which base64 text cannot contain.
        EXPECT_EQ(sealed->find(clear.empty() ? "\x01" : clear), std::string::npos);
        EXPECT_EQ(protector.unprotect(*sealed).value(), clear);
    }
    struct stat info {};
    ASSERT_EQ(::stat(key.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    // A second object on the same path opens what the first one sealed, which shows that the key
    // lives in the file and not in the object.
    SodiumSecretProtector same_key(key, fixed_clock);
    EXPECT_EQ(same_key.unprotect(*protector.protect("x")).value(), "x");

    TemporaryFolder elsewhere;
    SodiumSecretProtector other(elsewhere.path() / "secret.key", fixed_clock);
    // Protecting once gives this object a key file, so the refusals below come from the wrong key
    // or bad input and not from a missing key.
    ASSERT_TRUE(other.protect("make a key"));
    EXPECT_FALSE(other.unprotect(*protector.protect("x")));
    EXPECT_FALSE(other.unprotect("not base64 at all!"));
    // Valid base64 for three zero bytes: it passes the decoding and has to be refused after it.
    EXPECT_FALSE(other.unprotect("AAAA"));
}

TEST(Files, AtomicWriteReplacesContentAndKeepsPermissions) {
    TemporaryFolder folder;
    const auto file = folder.path() / "settings.toml";
    ASSERT_TRUE(write_file_atomically(file, "one", NewFileAccess::OwnerOnly));
    EXPECT_EQ(read_file(file).value(), "one");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    ::chmod(file.c_str(), 0640);
    // OwnerOnly sets the mode only of a file that is made new. Here the file exists with 0640, and
    // that mode has to survive the replacement even though the same argument is passed.
    ASSERT_TRUE(write_file_atomically(file, "two", NewFileAccess::OwnerOnly));
    EXPECT_EQ(read_file(file).value(), "two");
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640U);

    // Missing parent folders are not made by the write; the caller gets the system's description
    // with its number.
    const auto missing = write_file_atomically(folder.path() / "no" / "such" / "file", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(read_file(folder.path()));
}

// read_file in a child that has two seconds, so that a read waiting for a writer fails the
// test instead of hanging it.
std::string read_outcome(const fs::path& path, std::uint64_t most_bytes) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    // The child leaves through _exit, so the cleanup and buffered output it inherited from the
    // test program are not run a second time.
    if (child == 0) {
        ::alarm(2);
        const auto read = read_file(path, most_bytes);
        const std::string text =
            read ? "read " + std::to_string(read->size()) + " bytes" : read.error();
        (void)!::write(pipe_ends[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string text;
    std::array<char, 256> chunk{};
    // read gives 0 only when every write end is closed. That is why the parent closes its own copy
    // first; the child's end, by exit or by alarm, then ends this loop.
    for (ssize_t got = 0; (got = ::read(pipe_ends[0], chunk.data(), chunk.size())) > 0;) {
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // SIGALRM ends a child that is still waiting, so death by a signal is reported as "blocked"
    // and any text received is dropped.
    return WIFSIGNALED(status) ? "blocked" : text;
}

TEST(Files, OnlyARegularFileUpToTheCapIsRead) {
    // make puts something at the given path, most_bytes is the cap handed to read_file, and
    // outcome is the text read_outcome must give back, for success and failure alike.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::uint64_t most_bytes;
        std::string outcome;
    };
    // The cap is inclusive: with a cap of 5, five bytes are read and six are refused.
    const std::vector<Case> cases{
        {"a file at the cap", [](const fs::path& p) { write_text(p, "12345"); }, 5, "read 5 bytes"},
        {"a file past the cap", [](const fs::path& p) { write_text(p, "123456"); }, 5,
         "larger than 5 bytes"},
        {"a sparse file past 64 MB",
         [](const fs::path& p) {
             write_text(p, "");
             // Growing the file writes no data, so one byte past the cap can be tested without
             // filling 64 MB of disk.
             fs::resize_file(p, most_bytes_read + 1);
         },
         most_bytes_read, "larger than 64 MB"},
        // Its size says 0: only counting what is read stops it.
        {"a link to /proc/self/maps",
         [](const fs::path& p) { fs::create_symlink("/proc/self/maps", p); }, 16,
         "larger than 16 bytes"},
        {"a FIFO without a writer", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); },
         most_bytes_read, "not a regular file but a FIFO"},
        {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         most_bytes_read, "not a regular file but a character device"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, most_bytes_read,
         "Is a directory (os error 21)"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, because the same name becomes a file, a link, a FIFO and a
        // folder in turn.
        TemporaryFolder folder;
        const auto file = folder.path() / "connections.json";
        c.make(file);
        EXPECT_EQ(read_outcome(file, c.most_bytes), c.outcome) << c.what;
    }
}

TEST(Files, AtomicWriteReplacesNothingButARegularFile) {
    TemporaryFolder folder;
    const auto fifo = folder.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto link = folder.path() / "RustDesk2.toml";
    fs::create_symlink(fifo, link);
    // The write follows the link and finds a FIFO at its end. It must stop there, because a rename
    // over it would turn the FIFO into a plain file.
    const auto written = write_file_atomically(link, "x");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "not a regular file but a FIFO");
    EXPECT_TRUE(fs::is_fifo(fifo));
    // The full listing also shows that the refused write left no temporary file behind.
    EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"RustDesk2.toml", "fifo"}));
}

TEST(Files, NewFoldersAreOpenToTheOwnerOnly) {
    TemporaryFolder folder;
    const auto existing = folder.path() / "config";
    fs::create_directory(existing);
    ::chmod(existing.c_str(), 0755);
    // Two levels are missing below a folder that exists, so both new ones need 0700 while the one
    // above keeps its 0755.
    const auto deepest = existing / "a" / "b";
    ASSERT_TRUE(create_private_folders(deepest));
    EXPECT_EQ(access_bits(existing), 0755U) << "a folder that was there is left alone";
    EXPECT_EQ(access_bits(existing / "a"), 0700U);
    EXPECT_EQ(access_bits(deepest), 0700U);
    EXPECT_TRUE(create_private_folders(deepest)) << "a second time changes nothing";

    // A plain file now sits where a folder is wanted, first as the last part of the path and then
    // as a parent.
    const auto file = existing / "Halvorin Manager";
    write_text(file, "");
    const auto blocked = create_private_folders(file);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(),
              "cannot create the folder " + file.string() + ": File exists (os error 17)");
    const auto below = create_private_folders(file / "inner");
    ASSERT_FALSE(below);
    EXPECT_EQ(below.error(), blocked.error()) << "the folder in the way is named";
}

TEST(SodiumSecretProtector, AnUnusableKeyFileIsMovedAsideAndANewKeyMade) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
    };
    // A usable key is a regular file of exactly 32 bytes, so 31 and 33 test both sides of that
    // length. The last three rows put something other than a regular file in its place; opening a
    // FIFO for reading could also block.
    const std::vector<Case> cases{
        {"empty", [](const fs::path& key) { write_text(key, ""); }},
        {"a byte short", [](const fs::path& key) { write_text(key, std::string(31, 'k')); }},
        {"a byte long", [](const fs::path& key) { write_text(key, std::string(33, 'k')); }},
        {"a folder", [](const fs::path& key) { fs::create_directories(key); }},
        {"a link to nothing", [](const fs::path& key) { fs::create_symlink("gone", key); }},
        {"a FIFO", [](const fs::path& key) { ::mkfifo(key.c_str(), 0600); }},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        const auto key = folder.path() / "secret.key";
        c.damage(key);
        // One from earlier the same second keeps its name.
        write_text(folder.path() / "secret.key.unreadable-20240305-140709", "earlier");
        SodiumSecretProtector protector(key, fixed_clock);
        EXPECT_FALSE(protector.unprotect("AAAA")) << c.what;
        // Two names are the damaged key and the earlier copy. Only protect may repair, since a
        // failed unprotect has no reason to touch the key.
        EXPECT_EQ(names_in(folder.path()).size(), 2U) << c.what << ": unprotect changes nothing";

        const auto sealed = protector.protect("x");
        ASSERT_TRUE(sealed) << c.what << ": " << sealed.error();
        // The name made from the clock's time is already taken by the earlier copy, so the damaged
        // key gets the suffix -2 instead of replacing it.
        EXPECT_EQ(names_in(folder.path()),
                  (std::set<std::string>{"secret.key", "secret.key.unreadable-20240305-140709",
                                         "secret.key.unreadable-20240305-140709-2"}))
            << c.what;
        EXPECT_EQ(read_text(folder.path() / "secret.key.unreadable-20240305-140709"), "earlier");
        // symlink_status does not follow links, so a link left in the key's place would fail here
        // even if it led to a good file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(key))) << c.what;
        EXPECT_EQ(fs::file_size(key), 32U) << c.what;
        EXPECT_EQ(access_bits(key), 0600U) << c.what;
        // A new object has to load the key from disk, which proves that the text was sealed with
        // the key that was saved.
        EXPECT_EQ(SodiumSecretProtector(key, fixed_clock).unprotect(*sealed).value(), "x")
            << c.what;
    }
}

// Copies of the program that start together, each its own process, end with one key, and
// with one kept copy of a damaged key.
TEST(SodiumSecretProtector, CopiesStartingTogetherSettleOnOneKey) {
    for (const bool damaged : {false, true}) {
        TemporaryFolder folder;
        const auto key = folder.path() / "app" / "secret.key";
        if (damaged) {
            write_text(key, "damaged");
        }
        // This pipe is the starting signal. Nothing is ever written to it: each child waits in
        // read until the last write end closes, so each closes its inherited copy and the parent
        // closes its own after the last fork.
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        constexpr int copies = 8;
        std::vector<pid_t> children;
        for (int copy = 0; copy < copies; ++copy) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(start[1]);
                char go = 0;
                (void)::read(start[0], &go, 1); // all are released at once
                SodiumSecretProtector protector(key, fixed_clock);
                const auto sealed = protector.protect("same");
                if (sealed) {
                    // The sealed texts go beside the app folder and not into it, so the listing of
                    // app at the end shows only what the protector made.
                    write_text(folder.path() / ("sealed-" + std::to_string(copy)), *sealed);
                }
                ::_exit(sealed ? 0 : 1);
            }
            children.push_back(child);
        }
        ::close(start[0]);
        ::close(start[1]);
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        // This reader took no part in the race and knows only the key left on disk. Had one child
        // sealed with a key that was replaced later, its text would fail to open here.
        SodiumSecretProtector reader(key, fixed_clock);
        for (int copy = 0; copy < copies; ++copy) {
            const auto clear =
                reader.unprotect(read_text(folder.path() / ("sealed-" + std::to_string(copy))));
            EXPECT_TRUE(clear && *clear == "same") << "copy " << copy << ", damaged " << damaged;
        }
        // The exact listing rules out a copy ending in -2, which would mean that a second child
        // moved a key aside after the first had dealt with the damaged one.
        std::set<std::string> expected{"secret.key"};
        if (damaged) {
            expected.insert("secret.key.unreadable-20240305-140709");
        }
        EXPECT_EQ(names_in(key.parent_path()), expected) << "damaged " << damaged;
    }
}

TEST(Files, AtomicWriteThroughASymbolicLinkReplacesWhereItLeadsAndKeepsTheLink) {
    struct Case {
        const char* what;
        // Each link's name in "links" and what it holds; the first is the one written to.
        std::vector<std::pair<std::string, std::string>> links;
        std::string target; // in "real"
    };
    TemporaryFolder folder;
    const std::string absolute = (folder.path() / "real" / "file.toml").string();
    const std::vector<Case> cases{
        {"absolute", {{"settings.toml", absolute}}, "file.toml"},
        {"relative", {{"settings.toml", "../real/file.toml"}}, "file.toml"},
        {"a chain", {{"settings.toml", "hop"}, {"hop", "../real/file.toml"}}, "file.toml"},
        {"to a file not made yet", {{"settings.toml", "../real/new.toml"}}, "new.toml"},
    };
    for (const Case& c : cases) {
        // Both folders are built anew for each case, so links and files of the case before cannot
        // affect the listings.
        fs::remove_all(folder.path() / "links");
        fs::remove_all(folder.path() / "real");
        fs::create_directories(folder.path() / "links");
        write_text(folder.path() / "real" / "file.toml", "old");
        ::chmod((folder.path() / "real" / "file.toml").c_str(), 0640);
        std::set<std::string> link_names;
        for (const auto& [name, target] : c.links) {
            // A relative target is resolved from the folder that holds the link, hence the
            // "../real" in the cases.
            fs::create_symlink(target, folder.path() / "links" / name);
            link_names.insert(name);
        }
        const auto written = folder.path() / "links" / c.links[0].first;

        ASSERT_TRUE(write_file_atomically(written, "new", NewFileAccess::OwnerOnly)) << c.what;
        EXPECT_EQ(read_text(folder.path() / "real" / c.target), "new") << c.what;
        // file.toml was there with 0640 and keeps it; new.toml is made by this write and gets 0600
        // from OwnerOnly.
        EXPECT_EQ(access_bits(folder.path() / "real" / c.target),
                  c.target == "file.toml" ? 0640U : 0600U)
            << c.what;
        // Each link must still hold its old text, so in the chain the write may replace neither
        // settings.toml nor hop, only the file at the end.
        for (const auto& [name, target] : c.links) {
            ASSERT_TRUE(fs::is_symlink(folder.path() / "links" / name)) << c.what;
            EXPECT_EQ(fs::read_symlink(folder.path() / "links" / name), target) << c.what;
        }
        EXPECT_EQ(names_in(folder.path() / "links"), link_names) << c.what;
        // For file.toml the set shrinks to one name. For new.toml it holds two, because file.toml
        // from the setup stays beside it.
        std::set<std::string> real_names{"file.toml", c.target};
        EXPECT_EQ(names_in(folder.path() / "real"), real_names) << c.what;
    }

    const auto loop = folder.path() / "links" / "loop";
    // A link to itself never leads to a file, so following it has to end with the system's loop
    // error and leave the link in place.
    fs::create_symlink("loop", loop);
    const auto looped = write_file_atomically(loop, "x");
    ASSERT_FALSE(looped);
    EXPECT_EQ(looped.error(), "Too many levels of symbolic links (os error 40)");
    EXPECT_TRUE(fs::is_symlink(loop));
}

TEST(Files, RenameWithoutReplacingMovesWhatCannotBeReadButNeverOverwrites) {
    TemporaryFolder folder;
    // A rename needs rights on the folder and not on the file, so a file with mode 0 can still be
    // moved out of the way.
    const auto unreadable = folder.path() / "unreadable";
    write_text(unreadable, "content");
    ::chmod(unreadable.c_str(), 0);
    const auto a_folder = folder.path() / "a folder";
    write_text(a_folder / "inside", "inner");
    ASSERT_TRUE(rename_without_replacing(unreadable, folder.path() / "moved"));
    ASSERT_TRUE(rename_without_replacing(a_folder, folder.path() / "moved folder"));
    EXPECT_EQ(read_text(folder.path() / "moved folder" / "inside"), "inner");

    write_text(folder.path() / "taken", "taken");
    // A plain rename would silently replace the target. Here the taken name must be refused, with
    // both files left as they were.
    const auto refused = rename_without_replacing(folder.path() / "moved", folder.path() / "taken");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "File exists (os error 17)");
    EXPECT_EQ(read_text(folder.path() / "taken"), "taken");
    EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"moved", "moved folder", "taken"}));
}

} // namespace
} // namespace halvorin
