/*
 * Writes database files with the tables of older versions by hand, starts the service on them and
 * checks that accounts, passwords, tokens, lists and links came through the upgrade. A test first
 * fills a data folder with raw SQLite calls, closes the file and only then constructs the service,
 * which upgrades or refuses the file while it starts. The builders seal passwords and digest
 * contents with the key file they put in that same folder, so the service can read what they
 * wrote. The token a builder returns is the old sign-in with which a test then pulls and pushes.
 */
#include "crypto/content_digest.h"
#include "crypto/key_file.h"
#include "crypto/password_hash.h"
#include "crypto/sodium_start.h"
#include "crypto/token_codec.h"
#include "support/database_peek.h"
#include "support/simulated_machine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

using halvorin::account::testing::Api;
using halvorin::account::testing::count_rows;
using halvorin::account::testing::json_of;
using halvorin::account::testing::LocalPc;
using halvorin::account::testing::pcs_of;
using halvorin::account::testing::run_sql;
using halvorin::account::testing::RunningService;
using halvorin::account::testing::SimulatedMachine;
using halvorin::account::testing::TemporaryFolder;
using halvorin::account::testing::test_options;
namespace fs = std::filesystem;

// The tables as the first version of the service made them.
constexpr const char* first_schema = R"sql(
CREATE TABLE accounts (
    id INTEGER PRIMARY KEY,
    username TEXT NOT NULL,
    username_key TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE tokens (
    digest BLOB PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX tokens_by_expiry ON tokens(expires_at);
CREATE TABLE connections (
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    id TEXT NOT NULL,
    name TEXT NOT NULL,
    rustdesk_id TEXT NOT NULL,
    sealed_password BLOB,
    auto_connect INTEGER NOT NULL,
    PRIMARY KEY (account_id, position)
) WITHOUT ROWID;
PRAGMA user_version = 1;
)sql";

// The three PCs cover the three states of a password: set, absent and empty. An upgrade has to
// keep the empty one of old-3 apart from the absent one of old-1. The ids are out of alphabetical
// order, so a list that came back sorted by id would not match.
const std::vector<LocalPc> old_list = {
    {"old-2", "본사", "200 200 200", "secret-2", true},
    {"old-1", "지사", "100 100 100", std::nullopt, false},
    {"old-3", "창고", "300 300 300", "", false},
};

// Owns one prepared statement from construction to destruction. The binders return the statement
// itself, so a row can be bound and inserted in one chained expression. Parameters count from 1,
// and one that is never bound is inserted as NULL.
class Statement {
  public:
    Statement(sqlite3* database, const char* sql) {
        // A constructor cannot use ASSERT, which returns from the function. A failed prepare is
        // therefore only recorded, with SQLite's own message, and the statement stays null.
        EXPECT_EQ(sqlite3_prepare_v2(database, sql, -1, &m_statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(database);
    }
    // SQLite ignores a null statement here, so this also holds after a failed prepare.
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement& text(int index, const std::string& value) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller may pass a
        // temporary that is gone before run(). The length -1 means that the text ends at its first
        // zero byte.
        sqlite3_bind_text(m_statement, index, value.c_str(), -1, SQLITE_TRANSIENT);
        return *this;
    }
    Statement& blob(int index, const std::vector<unsigned char>& value) {
        // Sealed passwords and digests may hold zero bytes, so the length is given instead of
        // being found from the end of a text.
        sqlite3_bind_blob(m_statement, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& integer(int index, long long value) {
        sqlite3_bind_int64(m_statement, index, value);
        return *this;
    }
    // One step carries out a whole INSERT and answers SQLITE_DONE. A statement that yields rows
    // would answer SQLITE_ROW and fail here.
    void run() { EXPECT_EQ(sqlite3_step(m_statement), SQLITE_DONE); }

  private:
    sqlite3_stmt* m_statement = nullptr;
};

// An account "kim" whose list was pushed in the order of old_list, stored in positions that
// differ from that order, and a token of it that is still valid.
std::string make_first_version_database(const fs::path& data) {
    EXPECT_TRUE(halvorin::account::start_sodium());
    fs::create_directories(data);
    // With replace the folder gets exactly the owner's rights, whatever the process's default mask
    // had left for group and others.
    fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
    // The service started on this folder later has to find this same key, or it could not open the
    // passwords sealed below.
    const auto key = halvorin::account::load_or_create_key(data / "secret.key");
    EXPECT_TRUE(key);
    const halvorin::account::SecretBox box(key.value());

    sqlite3* database = nullptr;
    EXPECT_EQ(sqlite3_open((data / "accounts.sqlite3").c_str(), &database), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(database, first_schema, nullptr, nullptr, nullptr), SQLITE_OK);
    // The row number 1 is fixed because the token and connection rows below name it as their
    // account.
    Statement(database, "INSERT INTO accounts VALUES (1, 'Kim', 'kim', ?1, 0)")
        .text(1, halvorin::account::hash_password("pass1234").value())
        .run();
    const std::string token = halvorin::account::new_token();
    const auto digest = halvorin::account::digest_token(token);
    // Only the digest of the token goes into the table. The token itself exists nowhere but in the
    // returned string, so the caller must keep it to sign its requests.
    Statement(database, "INSERT INTO tokens VALUES (?1, 1, 1900000000)")
        .blob(1, std::vector<unsigned char>(digest.begin(), digest.end()))
        .run();
    for (std::size_t index = 0; index < old_list.size(); ++index) {
        const LocalPc& pc = old_list[index];
        Statement insert(database, "INSERT INTO connections VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6)");
        // The positions become 5, 15 and 25: they rise in list order but neither start at 0 nor
        // run without gaps, so an upgrade that took a position for an index would lose or misplace
        // PCs.
        insert.integer(1, static_cast<long long>(10 * index + 5))
            .text(2, pc.id)
            .text(3, pc.name)
            .text(4, pc.rustdesk_id)
            .integer(6, pc.auto_connect ? 1 : 0);
        // Parameter 5 stays NULL for an absent password, while an empty one is sealed like any
        // other and gives a blob. That is how the table tells the two apart.
        if (pc.password) {
            insert.blob(5, box.seal(*pc.password));
        }
        insert.run();
    }
    // SQLite refuses to close a connection that still has open statements. The unnamed ones above
    // end with their full expression and the named one with each turn of the loop, so none is left
    // here.
    sqlite3_close(database);
    fs::permissions(data / "accounts.sqlite3", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    return token;
}

TEST(SchemaUpgrade, AFirstVersionDatabaseKeepsItsAccountsListsAndTokens) {
    const TemporaryFolder folder;
    const std::string token = make_first_version_database(folder.path() / "data");
    RunningService service(folder.path(), [](auto&) {});
    Api api(service);
    const auto& database = service.options();
    // The value -1 cannot be a number of rows: it stands for a table that is not there. The
    // upgrade has to remove these two tables once their rows have moved.
    EXPECT_EQ(count_rows(database, "connections"), -1);
    EXPECT_EQ(count_rows(database, "tokens"), -1);

    const auto pulled = api.pull(token);
    ASSERT_EQ(pulled.status, 200) << pulled.body;
    EXPECT_EQ(pulled.body, json_of(old_list));
    // The sign-in in capitals checks two things at once: the name is looked up by its lower-case
    // key, and the password hash written before the upgrade is still accepted.
    EXPECT_EQ(api.sign_in("KIM", "pass1234").status, 200);

    // The old token's first push ties the PCs it holds, so that a deletion from it reaches the
    // account; another machine's copies are matched, not added again.
    SimulatedMachine old_machine(service, token, [] { return std::string("unused"); });
    // These PCs arrive with the ids the account already knows, so this machine needs no new ones
    // and its id maker answers a fixed word.
    old_machine.import(old_list);
    old_machine.start_session();
    EXPECT_EQ(old_machine.list().size(), 3u);
    old_machine.remove("old-1");
    SimulatedMachine other(service, api.sign_in("kim", "pass1234").body["token"],
                           [count = 0]() mutable { return "new-" + std::to_string(++count); });
    // This copy has its own id but the name, number, password and setting of old-2. It has to be
    // joined to that PC, so the account still holds two PCs and keeps the id old-2, not other-2.
    other.import({{"other-2", "본사", "200 200 200", "secret-2", true}});
    other.start_session();
    const std::vector<LocalPc> expected = {old_list[0], old_list[2]};
    EXPECT_EQ(pcs_of(api.pull(token).body).size(), 2u);
    EXPECT_EQ(api.pull(token).body, json_of(expected));
    EXPECT_EQ(other.list().size(), 2u);
}

TEST(SchemaUpgrade, ADatabaseOfANewerVersionIsRefused) {
    const TemporaryFolder folder;
    const fs::path data = folder.path() / "data";
    // Everything in the file but its version number is valid, so the number alone can cause the
    // refusal. The token is not needed.
    make_first_version_database(data);
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open((data / "accounts.sqlite3").c_str(), &database), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(database, "PRAGMA user_version = 99", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);
    // The refusal comes out of the constructor as an exception, so the service never gets to
    // answer a request from tables it does not know.
    EXPECT_THROW(RunningService(folder.path(), [](auto&) {}), std::runtime_error);
}

// The tables of versions 2 and 3, whose sign-ins each kept their own links, with one digest
// of password and auto_connect per link.
constexpr const char* third_schema = R"sql(
CREATE TABLE accounts (
    id INTEGER PRIMARY KEY,
    username TEXT NOT NULL,
    username_key TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE sign_ins (
    id INTEGER PRIMARY KEY,
    digest BLOB NOT NULL UNIQUE,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL,
    last_push BLOB,
    last_push_count INTEGER
);
CREATE INDEX sign_ins_by_expiry ON sign_ins(expires_at);
CREATE TABLE records (
    id INTEGER PRIMARY KEY,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    public_id TEXT NOT NULL,
    name TEXT NOT NULL,
    rustdesk_id TEXT NOT NULL,
    sealed_password BLOB,
    auto_connect INTEGER NOT NULL,
    deleted INTEGER NOT NULL DEFAULT 0,
    UNIQUE (account_id, public_id)
);
CREATE INDEX deleted_records ON records(account_id) WHERE deleted;
CREATE TABLE links (
    sign_in_id INTEGER NOT NULL REFERENCES sign_ins(id) ON DELETE CASCADE,
    record_id INTEGER NOT NULL REFERENCES records(id) ON DELETE CASCADE,
    local_id TEXT,
    base BLOB,
    PRIMARY KEY (sign_in_id, record_id)
) WITHOUT ROWID;
CREATE UNIQUE INDEX links_by_local_id ON links(sign_in_id, local_id) WHERE local_id IS NOT NULL;
CREATE INDEX links_by_record ON links(record_id);
)sql";

// An account "kim" holding old_list, pushed by the sign-in of the token answered, whose links
// tie each PC; with the number 3 in schema_version, or 2 in user_version only.
std::string make_third_version_database(const fs::path& data, int version) {
    EXPECT_TRUE(halvorin::account::start_sodium());
    fs::create_directories(data);
    fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
    const auto key = halvorin::account::load_or_create_key(data / "secret.key");
    EXPECT_TRUE(key);
    const halvorin::account::SecretBox box(key.value());
    // Uses the key of the service, so that a digest made here equals the one the service computes
    // later for the same password and auto_connect.
    const halvorin::account::ContentDigester digester(key.value());

    sqlite3* database = nullptr;
    EXPECT_EQ(sqlite3_open((data / "accounts.sqlite3").c_str(), &database), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(database, third_schema, nullptr, nullptr, nullptr), SQLITE_OK);
    // The rows written below are the same for both versions; only the place of the number differs.
    // Any version other than 3 takes the second branch and gets the number 2.
    EXPECT_EQ(sqlite3_exec(database,
                           version == 3 ? "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                                          "INSERT INTO schema_version VALUES (3);"
                                          "PRAGMA user_version = 3"
                                        : "PRAGMA user_version = 2",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    Statement(database, "INSERT INTO accounts VALUES (1, 'Kim', 'kim', ?1, 0)")
        .text(1, halvorin::account::hash_password("pass1234").value())
        .run();
    const std::string token = halvorin::account::new_token();
    const auto digest = halvorin::account::digest_token(token);
    // The sign-in gets the number 7, which is neither the account's number 1 nor one of the record
    // numbers 1 to 3, so an upgrade that mixed up these columns would not pass by chance.
    Statement(database, "INSERT INTO sign_ins (id, digest, account_id, expires_at) "
                        "VALUES (7, ?1, 1, 1900000000)")
        .blob(1, std::vector<unsigned char>(digest.begin(), digest.end()))
        .run();
    for (std::size_t index = 0; index < old_list.size(); ++index) {
        const LocalPc& pc = old_list[index];
        Statement insert(database, "INSERT INTO records (id, account_id, public_id, name, "
                                   "rustdesk_id, sealed_password, auto_connect) "
                                   "VALUES (?1, 1, ?2, ?3, ?4, ?5, ?6)");
        insert.integer(1, static_cast<long long>(index + 1))
            .text(2, pc.id)
            .text(3, pc.name)
            .text(4, pc.rustdesk_id)
            .integer(6, pc.auto_connect ? 1 : 0);
        if (pc.password) {
            insert.blob(5, box.seal(*pc.password));
        }
        insert.run();
        // The base records the contents that this sign-in and the account last had in common. A
        // later push whose digest equals it counts as unchanged, so it must be made from the same
        // password and setting as the record above.
        const auto base = digester.digest(pc.password, pc.auto_connect);
        Statement(database, "INSERT INTO links VALUES (7, ?1, ?2, ?3)")
            .integer(1, static_cast<long long>(index + 1))
            .text(2, pc.id)
            .blob(3, std::vector<unsigned char>(base.begin(), base.end()))
            .run();
    }
    sqlite3_close(database);
    fs::permissions(data / "accounts.sqlite3", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    return token;
}

TEST(SchemaUpgrade, AVersionTwoFileGainsTheVersionTableAndKeepsItsData) {
    const TemporaryFolder folder;
    const std::string token = make_third_version_database(folder.path() / "data", 2);
    RunningService service(folder.path(), [](auto&) {});
    // One row means that the upgrade created the table and wrote a single number into it, although
    // the file had only user_version before.
    EXPECT_EQ(count_rows(service.options(), "schema_version"), 1);
    EXPECT_EQ(Api(service).pull(token).body, json_of(old_list));
}

// Each sign-in of before becomes a machine of its own: its token stays valid and its links
// still tell a deletion from a PC it never held, and a change from a copy left as it was.
TEST(SchemaUpgrade, AVersionThreeFileKeepsEachSignInsLinksAsAMachines) {
    const TemporaryFolder folder;
    const std::string token = make_third_version_database(folder.path() / "data", 3);
    RunningService service(folder.path(), [](auto&) {});
    Api api(service);
    EXPECT_EQ(count_rows(service.options(), "machines"), 1);
    ASSERT_EQ(api.pull(token).body, json_of(old_list));

    const std::string other = api.sign_in("kim", "pass1234").body["token"];
    std::vector<LocalPc> changed = pcs_of(api.pull(other).body);
    // This first push changes nothing but ties the new sign-in to the PCs it pulled. The next push
    // can then be read as a change to old-1 and not as a first meeting of two lists.
    ASSERT_EQ(api.push(other, json_of(changed)).status, 200);
    changed[1].password = "set-elsewhere";
    ASSERT_EQ(api.push(other, json_of(changed)).status, 200);

    // The old sign-in pushes its unchanged copies, one PC less and one PC's setting toggled.
    std::vector<LocalPc> old_machine = {old_list[0], old_list[1]};
    old_machine[0].auto_connect = !old_machine[0].auto_connect;
    ASSERT_EQ(api.push(token, json_of(old_machine)).status, 200);
    std::vector<LocalPc> expected = {old_machine[0], old_list[1]};
    expected[1].password = "set-elsewhere";
    EXPECT_EQ(api.pull(token).body, json_of(expected));
}

} // namespace
