/*
 * Checks how the service treats the version number in the database when it starts: it refuses a
 * newer one, creates the tables once when several instances start together, and upgrades versions
 * 3 and 4 in place. The tests put a database into the wanted state through SQL, either from a full
 * set of old tables or by undoing a step on new ones, and then construct the service on the same
 * folder. What survived is judged by pulls and pushes with a token issued before the upgrade, and
 * by row counts. The version 3 test runs on PostgreSQL only.
 */
#include "crypto/content_digest.h"
#include "crypto/key_file.h"
#include "crypto/password_hash.h"
#include "crypto/sodium_start.h"
#include "crypto/token_codec.h"
#include "store/schema_version.h"
#include "support/database_peek.h"
#include "support/running_service.h"
#include "support/simulated_machine.h"
#include "support/test_database.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using halvorin::account::testing::Api;
using halvorin::account::testing::count_rows;
using halvorin::account::testing::run_sql;
using halvorin::account::testing::RunningService;
using halvorin::account::testing::TemporaryFolder;
using halvorin::account::testing::test_options;
namespace fs = std::filesystem;

// The PostgreSQL tables of version 3, whose sign-ins each kept their own links, with one digest
// of password and auto_connect per link.
constexpr const char* third_pg_schema = R"sql(
CREATE TABLE schema_version (version BIGINT NOT NULL);
INSERT INTO schema_version VALUES (3);
CREATE TABLE accounts (
    id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    username TEXT NOT NULL,
    username_key TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    created_at BIGINT NOT NULL,
    list_version BIGINT NOT NULL DEFAULT 0
);
CREATE TABLE sign_ins (
    id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    digest BYTEA NOT NULL UNIQUE,
    account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    expires_at BIGINT NOT NULL,
    last_push BYTEA,
    last_push_count BIGINT
);
CREATE INDEX sign_ins_by_expiry ON sign_ins(expires_at);
CREATE INDEX sign_ins_by_account ON sign_ins(account_id);
CREATE TABLE records (
    id BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    account_id BIGINT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    public_id TEXT NOT NULL,
    name TEXT NOT NULL,
    rustdesk_id TEXT NOT NULL,
    sealed_password BYTEA,
    auto_connect BOOLEAN NOT NULL,
    deleted BOOLEAN NOT NULL DEFAULT false,
    UNIQUE (account_id, public_id)
) WITH (fillfactor = 50);
CREATE INDEX deleted_records ON records(account_id) WHERE deleted;
CREATE TABLE links (
    sign_in_id BIGINT NOT NULL REFERENCES sign_ins(id) ON DELETE CASCADE,
    record_id BIGINT NOT NULL REFERENCES records(id) ON DELETE CASCADE,
    local_id TEXT,
    base BYTEA,
    PRIMARY KEY (sign_in_id, record_id)
) WITH (fillfactor = 50);
CREATE UNIQUE INDEX links_by_local_id ON links(sign_in_id, local_id) WHERE local_id IS NOT NULL;
CREATE INDEX links_by_record ON links(record_id);
CREATE TABLE login_throttle (
    key TEXT PRIMARY KEY,
    failures BIGINT[] NOT NULL,
    blocked_until BIGINT NOT NULL
);
)sql";

// Writes bytes as a PostgreSQL literal in hex form, so that they can stand inside one SQL text:
// the bytes 0x0f and 0xa0 become '\x0fa0'::bytea. No bytes at all give '\x'::bytea, which is an
// empty value and not NULL. It is a template because digests and sealed passwords need not come in
// the same container.
template <typename Bytes>
std::string bytea(const Bytes& bytes) {
    std::string text = "'\\x";
    // Reading each element as unsigned char keeps both table indexes between 0 and 15, even if the
    // container holds signed characters.
    for (const unsigned char byte : bytes) {
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789abcdef"[byte & 0xf];
    }
    return text + "'::bytea";
}

// Both stores keep the number of their tables in schema_version.
TEST(SchemaVersion, ADatabaseOfANewerVersionIsRefusedAndLeftAlone) {
    const TemporaryFolder folder;
    {
        // The inner block stops this service before the number is changed, so that the next start
        // is the first to read it.
        RunningService first(folder.path(), [](auto&) {});
        Api(first).new_account("kim");
    }
    const auto options = test_options(folder.path());
    EXPECT_EQ(count_rows(options, "schema_version"), 1);
    // The tables stay as the service made them, so only the number can lead to the refusal.
    run_sql(options, "UPDATE schema_version SET version = 99");
    // EXPECT_THROW would accept any runtime_error, such as one for a database that cannot be
    // opened. The catch looks into the text to make sure that the start failed because of the
    // newer version.
    try {
        RunningService refused(folder.path(), [](auto&) {});
        // Reached only if the constructor returned, which means that the newer database was
        // accepted.
        ADD_FAILURE() << "the service started";
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find(halvorin::account::newer_schema_text),
                  std::string::npos)
            << failure.what();
    }
    // The account made before the change is still there, so the refused start neither emptied nor
    // rebuilt the tables.
    EXPECT_EQ(count_rows(options, "accounts"), 1);
}

TEST(SchemaVersion, InstancesStartingTogetherMakeTheTablesOnce) {
    const TemporaryFolder folder;
    // Both vectors have their full size before a thread starts and are never resized. Each thread
    // writes only to the slot of its own index, so they need no lock.
    std::vector<std::unique_ptr<RunningService>> services(3);
    std::vector<std::string> failures(services.size());
    std::vector<std::thread> starts;
    for (std::size_t index = 0; index < services.size(); ++index) {
        // The index is captured by value because the loop goes on changing its own while the
        // threads run. The vectors are captured by reference and outlive the threads, which are
        // joined below.
        starts.emplace_back([&, index] {
            // An exception that left the thread's function would end the whole test program, so
            // its text is kept for the main thread to report.
            try {
                services[index] = std::make_unique<RunningService>(folder.path(), [](auto&) {});
            } catch (const std::exception& failure) {
                failures[index] = failure.what();
            }
        });
    }
    // The results may be read only after all threads are joined; before that, a slot could still
    // be in the middle of being written.
    for (std::thread& start : starts) {
        start.join();
    }
    for (const std::string& failure : failures) {
        // ASSERT leaves the test at the first failed start, before the lines below use a service
        // that was never made.
        ASSERT_EQ(failure, "");
    }
    // A second row would mean that two instances each believed they had found an empty database.
    EXPECT_EQ(count_rows(test_options(folder.path()), "schema_version"), 1);
    // The account is made through one instance and its token used through another, which shows
    // that both work on the same tables.
    const std::string token = Api(*services[0]).new_account("kim");
    EXPECT_EQ(Api(*services[2]).pull(token).status, 200);
}

// The SQLite file's upgrade is in schema_upgrade_test.cpp; this is PostgreSQL's.
TEST(SchemaVersion, APostgreSqlDatabaseOfVersionThreeKeepsEachSignInsLinksAsAMachines) {
    if (!halvorin::account::testing::testing_postgresql()) {
        GTEST_SKIP() << "only PostgreSQL databases of version 3 exist apart from SQLite files";
    }
    using halvorin::account::testing::json_of;
    using halvorin::account::testing::LocalPc;
    using halvorin::account::testing::pcs_of;
    // The first PC has a password and the second has none, so the rows below cover a sealed value
    // as well as a NULL.
    const std::vector<LocalPc> list = {{"old-2", "본사", "200", "secret-2", true},
                                       {"old-1", "지사", "100", std::nullopt, false}};
    const TemporaryFolder folder;
    ASSERT_TRUE(halvorin::account::start_sodium());
    fs::create_directories(folder.path() / "data");
    fs::permissions(folder.path() / "data", fs::perms::owner_all, fs::perm_options::replace);
    // The key file is made before the service starts, so that the service opens the passwords and
    // compares the bases with the very key used here.
    const auto key = halvorin::account::load_or_create_key(folder.path() / "data" / "secret.key");
    ASSERT_TRUE(key);
    const halvorin::account::SecretBox box(key.value());
    const halvorin::account::ContentDigester digester(key.value());
    const std::string token = halvorin::account::new_token();
    // The identity columns do not accept numbers given by a plain INSERT. On these new tables the
    // account and the sign-in each get 1 and the records 1 and 2, and the statements below rely on
    // that when they name them.
    std::string sql = third_pg_schema;
    sql += "INSERT INTO accounts (username, username_key, password_hash, created_at) VALUES "
           "('Kim', 'kim', '" +
           halvorin::account::hash_password("pass1234").value() + "', 0);";
    sql += "INSERT INTO sign_ins (digest, account_id, expires_at) VALUES (" +
           bytea(halvorin::account::digest_token(token)) + ", 1, 1900000000);";
    for (std::size_t index = 0; index < list.size(); ++index) {
        const LocalPc& pc = list[index];
        sql += "INSERT INTO records (account_id, public_id, name, rustdesk_id, sealed_password, "
               "auto_connect) VALUES (1, '" +
               pc.id + "', '" + pc.name + "', '" + pc.rustdesk_id + "', " +
               (pc.password ? bytea(box.seal(*pc.password)) : std::string("NULL")) + ", " +
               (pc.auto_connect ? "true" : "false") + ");";
        // The record number is index + 1: list[0] is record 1 and list[1] is record 2. This holds
        // only while the records are inserted in list order.
        sql += "INSERT INTO links VALUES (1, " + std::to_string(index + 1) + ", '" + pc.id + "', " +
               bytea(digester.digest(pc.password, pc.auto_connect)) + ");";
    }
    // The old tables must be in place before the service starts, or it would create its own and
    // there would be nothing to upgrade.
    run_sql(test_options(folder.path()), sql);

    RunningService service(folder.path(), [](auto&) {});
    Api api(service);
    EXPECT_EQ(count_rows(service.options(), "machines"), 1);
    ASSERT_EQ(api.pull(token).body, json_of(list));
    const std::string other = api.sign_in("kim", "pass1234").body["token"];
    std::vector<LocalPc> changed = pcs_of(api.pull(other).body);
    // Pushing the pulled list unchanged ties this sign-in to the PCs, so that the next push counts
    // as its own change of the password of old-1.
    ASSERT_EQ(api.push(other, json_of(changed)).status, 200);
    changed[1].password = "set-elsewhere";
    ASSERT_EQ(api.push(other, json_of(changed)).status, 200);
    // Its unchanged copy leaves the other machine's change; one PC less deletes that PC.
    ASSERT_EQ(api.push(token, json_of(std::vector<LocalPc>{list[1]})).status, 200);
    // The old sign-in still sent old-1 without a password. That equals its base, so the account
    // keeps the later value, while old-2, left out of the push, is gone.
    LocalPc kept = list[1];
    kept.password = "set-elsewhere";
    EXPECT_EQ(api.pull(token).body, json_of(std::vector<LocalPc>{kept}));
    // New numbers follow the old ones.
    EXPECT_EQ(api.sign_in("kim", "pass1234").status, 200);
}

} // namespace

namespace {

// Version 5 adds each PC's tags and each machine's base of them to the tables of version 4: a
// database of version 4 keeps its sign-ins and what their machine pushed, and its PCs start
// with no tags.
TEST(SchemaVersion, ADatabaseOfVersionFourKeepsItsMachinesAndItsPcsStartWithoutTags) {
    using halvorin::account::testing::json_of;
    using halvorin::account::testing::LocalPc;
    const std::vector<LocalPc> list = {{"a-1", "본사", "200", "secret", true},
                                       {"a-2", "지사", "100", std::nullopt, false}};
    const TemporaryFolder folder;
    // Declared outside the block because the token has to outlive the service that issued it and
    // be tried again after the upgrade.
    std::string token;
    {
        RunningService first(folder.path(), [](auto&) {});
        Api api(first);
        api.new_account("kim");
        // The sign-in names its machine, so the push that follows leaves links for that machine,
        // and the upgrade has to preserve them.
        token = api.sign_in_on("6f1c1e52-0b8a-4d7e-9a51-2f0f3a4b5c6d", "kim", "pass1234")
                    .body["token"];
        ASSERT_EQ(api.push(token, json_of(list)).status, 200);
    }
    // The tables as version 4 made them.
    run_sql(test_options(folder.path()), "ALTER TABLE records DROP COLUMN tags;"
                                         "ALTER TABLE links DROP COLUMN tags_base;"
                                         "UPDATE schema_version SET version = 4;");
    std::vector<LocalPc> tagged = list;
    tagged[0].tags = std::vector<std::string>{"매장"};
    // The second start finds version 5 and upgrades nothing.
    for (int start = 0; start < 2; ++start) {
        RunningService service(folder.path(), [](auto&) {});
        Api api(service);
        if (start == 0) {
            ASSERT_EQ(api.pull(token).body, json_of(list));
            // The push states an empty tag list for the second PC, while the expected reply is
            // built without one. An empty list therefore has to come back as no tags, which is why
            // it is reset after the push.
            tagged[1].tags = std::vector<std::string>{};
            ASSERT_EQ(api.push(token, json_of(tagged)).status, 200);
            tagged[1].tags.reset();
        }
        // On the second start nothing is pushed, so this reads the tag back from the database as
        // the first start left it.
        EXPECT_EQ(api.pull(token).body, json_of(tagged));
        // The machine's links tied the same PCs again: none was added twice.
        EXPECT_EQ(count_rows(service.options(), "records"), 2);
    }
}

} // namespace
