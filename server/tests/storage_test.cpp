/*
 * These tests check how the service stores what it must keep secret: what the raw database holds,
 * which modes the files get, and when a key file is accepted. Three of them start a service in
 * this process, act through Api and then look at the disk or the replies. The key file test calls
 * load_or_create_key directly, so it has to start libsodium itself.
 */
#include "crypto/key_file.h"
#include "crypto/sodium_start.h"
#include "support/database_peek.h"
#include "support/running_service.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using halvorin::account::testing::Api;
using halvorin::account::testing::raw_database_bytes;
using halvorin::account::testing::RunningService;
using halvorin::account::testing::TemporaryFolder;
using nlohmann::json;
namespace fs = std::filesystem;

// The texts are distinctive, so finding one in the raw bytes can hardly be chance. One entry mixes
// a name expected in clear with a password that is not.
const json secret_list = json::array({{{"id", "pc-1"},
                                       {"name", "Visible-Name-Marker"},
                                       {"rustdesk_id", "555444333"},
                                       {"password", "Remote-PC-Secret-7731"},
                                       {"auto_connect", true}}});

TEST(Storage, NeitherPasswordsNorTokensLieInClearInTheDatabase) {
    RunningService service;
    Api api(service);
    const std::string token = api.new_account("kim", "Account-Password-4410");
    ASSERT_EQ(api.push(token, secret_list).status, 200);
    // The password comes back whole, so its absence from the raw bytes below cannot mean that it
    // was simply dropped.
    ASSERT_EQ(api.pull(token).body, secret_list);

    const std::string bytes = raw_database_bytes(service.options());
    // The name proves the check reads the real pages.
    EXPECT_NE(bytes.find("Visible-Name-Marker"), std::string::npos);
    EXPECT_EQ(bytes.find("Remote-PC-Secret-7731"), std::string::npos);
    EXPECT_EQ(bytes.find("Account-Password-4410"), std::string::npos);
    EXPECT_EQ(bytes.find(token), std::string::npos);
}

TEST(Storage, DataFilesAndTheKeyFileAreForTheServiceUserOnly) {
    RunningService service;
    Api api(service);
    api.new_account("kim");
    // The folder counts too: its mode decides who can reach or replace the files inside.
    std::vector<fs::path> files = {service.options().key_file,
                                   service.options().key_file.parent_path()};
    // A PostgreSQL database keeps its files where its server does.
    if (service.options().database_url.empty()) {
        files.push_back(service.options().database);
    }
    for (const fs::path& file : files) {
        SCOPED_TRACE(file);
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        // The mask 077 keeps the group and other bits. Mode 0600 gives 0 and passes, while 0640
        // leaves 040 and fails.
        EXPECT_EQ(status.st_mode & 077, 0u);
    }
    EXPECT_EQ(fs::file_size(service.options().key_file), 32u);
}

TEST(Storage, KeyFilesThatOthersCanReadOrOfTheWrongSizeAreRefused) {
    ASSERT_TRUE(halvorin::account::start_sodium());
    const TemporaryFolder folder;
    const fs::path key = folder.path() / "secret.key";
    const auto made = halvorin::account::load_or_create_key(key);
    ASSERT_TRUE(made);
    const auto again = halvorin::account::load_or_create_key(key);
    ASSERT_TRUE(again);
    // The second call must load the file that the first one made. A fresh key each time would
    // leave earlier data unreadable.
    EXPECT_EQ(made->bytes(), again->bytes());

    fs::permissions(key, fs::perms::group_read, fs::perm_options::add);
    EXPECT_FALSE(halvorin::account::load_or_create_key(key));

    // Take the group bit away again first, so that the size, now 33 bytes instead of 32, is the
    // only reason left to refuse the file.
    fs::permissions(key, fs::perms::group_read, fs::perm_options::remove);
    std::ofstream(key, std::ios::app) << "x";
    EXPECT_FALSE(halvorin::account::load_or_create_key(key));
}

TEST(Storage, AnotherKeyCannotOpenThePasswordsAndSaysSoInsteadOfGuessing) {
    const TemporaryFolder folder;
    std::string token;
    {
        // The inner scope stops the first service before the second one opens the same folder. The
        // token is declared outside because it is used after that.
        RunningService first(folder.path(), [](auto&) {});
        Api api(first);
        token = api.new_account("kim");
        ASSERT_EQ(api.push(token, secret_list).status, 200);
    }
    // Same folder and so the same database, but the key path names a file that the first service
    // did not use.
    RunningService second(folder.path(),
                          [&](auto& options) { options.key_file = folder.path() / "other.key"; });
    Api api(second);
    const auto pulled = api.pull(token);
    EXPECT_EQ(pulled.status, 500);
    EXPECT_EQ(pulled.body["error"], "서버에 오류가 발생했습니다. 잠시 후 다시 시도하세요");
}

} // namespace
