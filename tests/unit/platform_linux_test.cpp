#include "platform/files.h"
#include "platform/linux/folders_linux.h"
#include "platform/linux/sodium_secret_protector.h"
#include "support/scoped_variable.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace halvorin {
namespace {

using testing::TemporaryFolder;

using testing::ScopedVariable;

TEST(LinuxFolders, RoamingFolderFollowsXdgConfigHomeThenHome) {
    const LinuxFolders folders;
    {
        ScopedVariable home("HOME", "/home/op");
        ScopedVariable config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(folders.roaming_app_data(), "/cfg");
    }
    {
        ScopedVariable home("HOME", "/home/op");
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
    const auto key = folder.path() / "app" / "secret.key";
    SodiumSecretProtector protector(key);
    EXPECT_FALSE(protector.unprotect("anything")) << "no key yet, nothing to unprotect";

    for (const std::string& clear : {std::string(), std::string("p@ss 비밀번호"), std::string(5000, 'x')}) {
        auto sealed = protector.protect(clear);
        ASSERT_TRUE(sealed) << sealed.error();
        EXPECT_EQ(sealed->find(clear.empty() ? "\x01" : clear), std::string::npos);
        EXPECT_EQ(protector.unprotect(*sealed).value(), clear);
    }
    struct stat info {};
    ASSERT_EQ(::stat(key.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);

    SodiumSecretProtector same_key(key);
    EXPECT_EQ(same_key.unprotect(*protector.protect("x")).value(), "x");

    TemporaryFolder elsewhere;
    SodiumSecretProtector other(elsewhere.path() / "secret.key");
    ASSERT_TRUE(other.protect("make a key"));
    EXPECT_FALSE(other.unprotect(*protector.protect("x")));
    EXPECT_FALSE(other.unprotect("not base64 at all!"));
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
    ASSERT_TRUE(write_file_atomically(file, "two", NewFileAccess::OwnerOnly));
    EXPECT_EQ(read_file(file).value(), "two");
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640U);

    const auto missing = write_file_atomically(folder.path() / "no" / "such" / "file", "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    EXPECT_FALSE(read_file(folder.path()));
}

} // namespace
} // namespace halvorin
