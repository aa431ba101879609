/*
 * Copies a whole SQLite database to another file through the online backup API, in either
 * direction. Both directions open source and target with the same helper and end in the same page
 * copy. A restore overwrites the live database, so it first checks the backup's schema version and
 * structure, then takes the exclusive instance lock, and only then touches the target.
 */
#include "admin/sqlite_backup.h"

#include "store/schema_version.h"
#include "system/instance_lock.h"
#include "system/private_folder.h"

#include <memory>
#include <sqlite3.h>

namespace halvorin::account {

namespace {

// sqlite3_close refuses while statements are unfinalized, so the helpers below finalize theirs
// before they return.
struct Closer {
    void operator()(sqlite3* database) const { sqlite3_close(database); }
};
using Database = std::unique_ptr<sqlite3, Closer>;

// The flags passed in never include SQLITE_OPEN_CREATE, so a missing file is an error and not a
// new empty database.
Result<Database> open_database(const std::filesystem::path& path, int flags) {
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
    // Owned before the code is checked, because a failed open usually still yields a handle, which
    // holds the error text and has to be closed.
    Database database(raw);
    if (code != SQLITE_OK) {
        return problem(ProblemKind::Internal,
                       "cannot open " + path.string() + ": " +
                           (raw != nullptr ? sqlite3_errmsg(raw) : "out of memory"));
    }
    // Waits up to 5 seconds for another connection's lock instead of failing at once.
    sqlite3_busy_timeout(database.get(), 5000);
    return database;
}

// Every page in one step: the source is read in one read transaction, so the copy is of one
// moment however the service writes meanwhile (WAL readers never wait for the writer).
Result<void> copy_pages(sqlite3* from, sqlite3* to, const std::filesystem::path& named) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (backup == nullptr) {
        return problem(ProblemKind::Internal,
                       "cannot copy to " + named.string() + ": " + sqlite3_errmsg(to));
    }
    // -1 asks for all remaining pages; only SQLITE_DONE means that the last one was copied.
    const int stepped = sqlite3_backup_step(backup, -1);
    // Needed whatever the step answered: it frees the backup and ends its transactions. When both
    // fail, the step's code is reported, as the earlier cause.
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
        return problem(ProblemKind::Internal,
                       "copying " + named.string() + " failed: " +
                           sqlite3_errstr(stepped != SQLITE_DONE ? stepped : finished));
    }
    return Done{};
}

// The version of a database of this service, 0 for any other SQLite file.
std::int64_t schema_version_of(sqlite3* database) {
    sqlite3_stmt* statement = nullptr;
    std::int64_t version = 0;
    // In a file without that table the statement does not prepare, and in an empty table max is
    // NULL, which reads as 0; both leave the version at 0, which restore_sqlite refuses.
    if (sqlite3_prepare_v2(database, "SELECT max(version) FROM schema_version", -1, &statement,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        version = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return version;
}

// quick_check answers one row, "ok", for a sound file, and otherwise rows that describe damage, so
// the first row is enough.
bool is_whole(sqlite3* database) {
    sqlite3_stmt* statement = nullptr;
    bool whole = false;
    if (sqlite3_prepare_v2(database, "PRAGMA quick_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        whole = text != nullptr && std::string(text) == "ok";
    }
    sqlite3_finalize(statement);
    return whole;
}

} // namespace

Result<void> back_up_sqlite(const std::filesystem::path& database,
                            const std::filesystem::path& copy) {
    if (!std::filesystem::is_regular_file(database)) {
        return problem(ProblemKind::BadRequest, "no database at " + database.string());
    }
    // The source opens before the copy's file is made, so a source that cannot be opened leaves no
    // file behind.
    auto from = open_database(database, SQLITE_OPEN_READWRITE);
    if (!from) {
        return std::move(from).problem();
    }
    // Made before SQLite opens it, so the file has its private mode before any page is written to
    // it.
    if (auto file = make_private_file(copy); !file) {
        return std::move(file).problem();
    }
    auto to = open_database(copy, SQLITE_OPEN_READWRITE);
    if (!to) {
        return std::move(to).problem();
    }
    return copy_pages(from->get(), to->get(), copy);
}

Result<void> restore_sqlite(const std::filesystem::path& database,
                            const std::filesystem::path& copy) {
    if (!std::filesystem::is_regular_file(copy)) {
        return problem(ProblemKind::BadRequest, "no backup at " + copy.string());
    }
    auto from = open_database(copy, SQLITE_OPEN_READONLY);
    if (!from) {
        return std::move(from).problem();
    }
    // The backup is judged completely before the lock is taken and the database touched; a refused
    // file changes nothing.
    const std::int64_t version = schema_version_of(from->get());
    if (version <= 0 || !is_whole(from->get())) {
        return problem(ProblemKind::BadRequest,
                       copy.string() + " is not a whole database of this service");
    }
    // An older version passes; only one above this program's own is refused.
    if (version > current_schema_version) {
        return problem(ProblemKind::BadRequest,
                       copy.string() + " comes from a newer service than this one");
    }
    // Held in a local until the function returns, so it covers the whole page copy.
    auto lock = InstanceLock::take(database, InstanceLock::Kind::Exclusive);
    if (!lock) {
        return std::move(lock).problem();
    }
    if (auto folder = make_private_folder(database.parent_path()); !folder) {
        return std::move(folder).problem();
    }
    if (auto file = make_private_file(database); !file) {
        return std::move(file).problem();
    }
    auto to = open_database(database, SQLITE_OPEN_READWRITE);
    if (!to) {
        return std::move(to).problem();
    }
    return copy_pages(from->get(), to->get(), database);
}

} // namespace halvorin::account
