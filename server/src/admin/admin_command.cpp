/*
 * Runs the account administration commands: it splits the command line, lets the service's own
 * parser read the database options, and then carries out one command. Listing, backup, restore and
 * copy go directly to their helpers, while commands on a single account open the store and run
 * through one class. Checks are ordered so that a wrong command line is refused before the store
 * is opened. Answers go to standard output, problems and the delete prompt to standard error, and
 * the returned number becomes the exit status.
 */
#include "admin/admin_command.h"

#include "admin/account_listing.h"
#include "admin/copy_to_postgresql.h"
#include "admin/sqlite_backup.h"
#include "config/options.h"
#include "crypto/password_hash.h"
#include "crypto/sodium_start.h"
#include "domain/disabled_account.h"
#include "domain/user_name.h"
#include "service.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sodium.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace halvorin::account {

namespace {

constexpr const char* admin_usage = R"(Usage: halvorin-account admin COMMAND [--json] [OPTION]...
Looks after the accounts of the database that the service's own options name (--data-dir,
--database, --database-url; the service's other options are taken and left unused). Safe
while the service runs, on SQLite and PostgreSQL alike, except restore.

  list                    every account: name, created, last seen (its last sign-in, or a
                          request of one of its machines, counted once a day), PCs, machines,
                          disabled
  disable NAME            the account cannot sign in, and its sign-ins end, on every instance
  enable NAME             it can sign in again
  reset-password NAME     prints a new random password, once, and ends every sign-in
  revoke NAME             ends every sign-in of the account
  delete NAME             deletes the account and everything it holds; asks for its name
                          unless --yes is given
  backup FILE             a copy of the SQLite database as it stands, while the service runs
  restore FILE            puts such a copy back; only while no service runs on the database
  copy --to URL           copies every account from the SQLite database into an empty
                          PostgreSQL database (stop the service first)

  --json                  answers in JSON, for scripts
  --yes                   does not ask

Exit status: 0 done, 1 failed (one line on standard error), 2 a wrong command line.
)";

// The command line split up but not yet judged: command is empty when none was given, and copy_to
// tells a missing --to from an empty one. service_flags keeps the order typed, with a separate
// value right after its flag.
struct AdminLine {
    std::string command;
    std::vector<std::string> arguments;
    bool json = false;
    bool yes = false;
    std::optional<std::string> copy_to;
    std::vector<std::string> service_flags;
};

// Returns the status it is given, so a caller can report and leave in one statement: 1 for a
// failed command, 2 for a wrong command line.
int fail(const std::string& text, int status = 1) {
    std::fprintf(stderr, "halvorin-account admin: %s\n", text.c_str());
    return status;
}

std::string utc(TimePoint moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    // A four-digit year gives 20 characters, as in 2024-03-05T14:07:09Z, so the text and its
    // terminator fit. The list's date columns are 20 wide to match.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Letters and digits that cannot be taken for one another: 20 of them carry 113 bits.
std::string random_password() {
    // I, O, l, 0 and 1 are left out, which leaves 24 capitals, 25 small letters and 8 digits: 57
    // characters.
    static constexpr std::string_view alphabet =
        "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::string password;
    for (int index = 0; index < 20; ++index) {
        // randombytes_uniform picks each index from 0 to 56 with equal chance; taking a random
        // byte modulo 57 would favour the first characters. run_admin starts sodium before any
        // command gets here.
        password += alphabet[randombytes_uniform(static_cast<std::uint32_t>(alphabet.size()))];
    }
    return password;
}

// Carries out one command on one account. It keeps references to the command line and the store,
// so both must outlive it.
class AccountCommands {
  public:
    AccountCommands(const AdminLine& line, Store& store) : m_line(line), m_store(store) {}

    int run() {
        const std::string& command = m_line.command;
        // Neither a missing name nor a second one is accepted, so a command never acts on just
        // part of what was typed.
        if (m_line.arguments.size() != 1) {
            return fail(command + " needs one account name", 2);
        }
        auto found = account_named(m_line.arguments.front());
        if (!found) {
            return fail(found.problem().text);
        }
        const Account& account = found.value();
        if (command == "disable" || command == "enable") {
            const bool disable = command == "disable";
            // Both directions derive the new stored value from the present one, so no password has
            // to be given or chosen.
            const std::string hash = disable ? disabled_hash(account.password_hash)
                                             : enabled_hash(account.password_hash);
            // Enabling passes no_sign_in as well, so it ends the account's sign-ins just as
            // disabling does.
            if (auto done = m_store.change_password(account.id, hash, no_sign_in); !done) {
                return fail(done.problem().text);
            }
            return answer(account, {{"disabled", disable}},
                          (disable ? "disabled " : "enabled ") + account.username);
        }
        if (command == "revoke") {
            // Writes the hash back as it was found: the password stays the same, and ending the
            // sign-ins is the whole effect.
            if (auto done = m_store.change_password(account.id, account.password_hash, no_sign_in);
                !done) {
                return fail(done.problem().text);
            }
            return answer(account, {{"revoked", true}},
                          "every sign-in of " + account.username + " ended");
        }
        if (command == "reset-password") {
            return reset_password(account);
        }
        // What remains here is delete, because run_admin lets only the names in account_commands
        // through. A command added to that list needs its own branch above, or it would end up
        // here and delete the account.
        return delete_account(account);
    }

  private:
    // No sign-in has this number, so every one of the account's ends.
    static constexpr SignInId no_sign_in = 0;

    Result<Account> account_named(const std::string& text) {
        // The lookup uses the parsed name's key, not the text as typed. Text that is no valid user
        // name gets the same answer as a name nobody has.
        const auto name = parse_user_name(text);
        if (!name) {
            return problem(ProblemKind::BadRequest, "no account named " + text);
        }
        auto found = m_store.find_account(name->key);
        if (!found) {
            return std::move(found).problem();
        }
        // Two layers: the result itself fails when the store does, while an empty value inside it
        // means that the search worked and found no account.
        if (!found.value()) {
            return problem(ProblemKind::BadRequest, "no account named " + text);
        }
        return *found.value();
    }

    int reset_password(const Account& account) {
        std::string password = random_password();
        // Hashing comes before the store is touched, so a failure here leaves the old password in
        // place.
        auto hash = hash_password(password);
        if (!hash) {
            return fail(hash.problem().text);
        }
        // A disabled account stays disabled with its new password.
        const std::string stored =
            is_disabled_hash(account.password_hash) ? disabled_hash(hash.value()) : hash.value();
        if (auto done = m_store.change_password(account.id, stored, no_sign_in); !done) {
            return fail(done.problem().text);
        }
        // The password is printed only after the store has accepted it, so one that is shown is
        // already in force.
        const int status = answer(account, {{"password", password}}, password);
        // Has to follow answer, which still reads the text. A plain memset on a buffer about to be
        // freed may be optimised away; sodium_memzero is not.
        sodium_memzero(password.data(), password.size());
        return status;
    }

    int delete_account(const Account& account) {
        if (!m_line.yes) {
            // With input from a pipe or a file there is nobody to ask, so the command stops with
            // status 2 instead of taking the next input line as consent.
            if (::isatty(STDIN_FILENO) == 0) {
                return fail("delete asks for the account's name on a terminal; give --yes to "
                            "delete without asking",
                            2);
            }
            // The question goes to standard error, which keeps standard output for the answer
            // alone, as a script reading --json expects.
            std::fprintf(stderr, "Delete %s with its PCs, machines and sign-ins? Type its name: ",
                         account.username.c_str());
            std::fflush(stderr);
            std::string typed;
            // The typed name must equal the stored one exactly: for an account named Office,
            // typing office deletes nothing. End of input counts as a refusal too.
            if (!std::getline(std::cin, typed) || typed != account.username) {
                return fail("not deleted: the name typed was not " + account.username);
            }
        }
        if (auto done = m_store.delete_account(account.id); !done) {
            return fail(done.problem().text);
        }
        return answer(account, {{"deleted", true}}, "deleted " + account.username);
    }

    // Takes fields by value because it adds the account's name to them. Disabling an account named
    // office prints {"disabled":true,"name":"office"} with --json and "disabled office" without.
    // Returns 0, so a command can end by returning its answer.
    int answer(const Account& account, nlohmann::json fields, const std::string& plain) {
        if (m_line.json) {
            fields["name"] = account.username;
            std::printf("%s\n", fields.dump().c_str());
        } else {
            std::printf("%s\n", plain.c_str());
        }
        return 0;
    }

    const AdminLine& m_line;
    Store& m_store;
};

int list(const AdminLine& line, const Options& options) {
    auto accounts = list_accounts(options);
    if (!accounts) {
        return fail(accounts.problem().text);
    }
    if (line.json) {
        nlohmann::json all = nlohmann::json::array();
        for (const auto& account : accounts.value()) {
            // An account that was never seen has null as last_seen here, and a dash in the table
            // below.
            all.push_back({{"name", account.username},
                           {"created", utc(account.created_at)},
                           {"last_seen", account.last_seen ? nlohmann::json(utc(*account.last_seen))
                                                           : nlohmann::json()},
                           {"pcs", account.pcs},
                           {"machines", account.machines},
                           {"disabled", account.disabled}});
        }
        std::printf("%s\n", all.dump().c_str());
        return 0;
    }
    std::printf("%-32s  %-20s  %-20s  %5s  %8s  %s\n", "NAME", "CREATED", "LAST SEEN", "PCS",
                "MACHINES", "DISABLED");
    for (const auto& account : accounts.value()) {
        // The strings that utc returns live until the end of this whole statement, so their c_str
        // pointers are still valid while printf reads them. The widths must stay equal to those of
        // the heading. The casts make the counts match %lld, since std::int64_t is not long long
        // on every platform.
        std::printf("%-32s  %-20s  %-20s  %5lld  %8lld  %s\n", account.username.c_str(),
                    utc(account.created_at).c_str(),
                    account.last_seen ? utc(*account.last_seen).c_str() : "-",
                    static_cast<long long>(account.pcs), static_cast<long long>(account.machines),
                    account.disabled ? "yes" : "no");
    }
    return 0;
}

// The service's options without the admin's own.
std::optional<AdminLine> read_line(int argc, const char* const argv[], std::string& wrong) {
    AdminLine line;
    // Starts at 1 to skip argv[0]. The admin's own flags may stand anywhere; the first word that
    // is neither a flag nor a flag's value is the command, and later ones are its arguments.
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--json") {
            line.json = true;
        } else if (argument == "--yes") {
            line.yes = true;
        } else if (argument == "--to" || argument.rfind("--to=", 0) == 0) {
            if (argument == "--to" && index + 1 >= argc) {
                wrong = "--to needs a URL";
                return std::nullopt;
            }
            // "--to=" is five characters long, so substr(5) leaves the URL. An empty one gets
            // through here and is refused by the copy command's check of the prefix.
            line.copy_to = argument == "--to" ? argv[++index] : argument.substr(5);
        } else if (argument.rfind("--", 0) == 0) {
            line.service_flags.push_back(argument);
            // A flag without an equals sign takes the next word as its value, since which flags
            // exist is not known here. In "--data-dir data list", data goes with the flag and list
            // becomes the command.
            if (argument.find('=') == std::string::npos && index + 1 < argc) {
                line.service_flags.emplace_back(argv[++index]);
            }
        } else if (line.command.empty()) {
            line.command = argument;
        } else {
            line.arguments.push_back(argument);
        }
    }
    return line;
}

Result<std::unique_ptr<Store>> open_store(const Options& options) {
    // Checked before the storage is opened, so a mistyped path is reported as a missing database.
    if (options.database_url.empty() && !std::filesystem::is_regular_file(options.database)) {
        return problem(ProblemKind::BadRequest, "no database at " + options.database.string());
    }
    auto storage = open_service_storage(options, 1);
    if (!storage) {
        return std::move(storage).problem();
    }
    // Only the store is moved out; the rest of the opened storage is destroyed on return.
    return std::move(storage.value().store);
}

} // namespace

int run_admin(int argc, const char* const argv[]) {
    std::string wrong;
    const auto line = read_line(argc, argv, wrong);
    if (!line) {
        return fail(wrong, 2);
    }
    // Comes before the other checks, so help works without a command and with service options that
    // would not parse. "--help list" is covered too: read_line takes list as the flag's value, but
    // --help itself is still found.
    if (line->command == "help" || std::find(line->service_flags.begin(), line->service_flags.end(),
                                             "--help") != line->service_flags.end()) {
        std::fputs(admin_usage, stdout);
        return 0;
    }
    if (line->command.empty()) {
        return fail("a command is needed (see halvorin-account admin help)", 2);
    }
    // An argument list starts with the program's name, so one is put in front of the collected
    // flags. The pointers refer to strings owned by line, which must stay unchanged while they are
    // in use.
    std::vector<const char*> flags{"halvorin-account"};
    for (const auto& flag : line->service_flags) {
        flags.push_back(flag.c_str());
    }
    const auto parsed = parse_options(static_cast<int>(flags.size()), flags.data());
    if (const auto* problem = std::get_if<Problem>(&parsed)) {
        return fail(problem->text, 2);
    }
    // The parser can also return something that is neither a problem nor options; for the admin
    // command that counts as a wrong command line.
    if (!std::holds_alternative<Options>(parsed)) {
        return fail("unknown option (see halvorin-account admin help)", 2);
    }
    const Options& options = std::get<Options>(parsed);
    // Has to come before the commands, because resetting a password draws random characters and
    // hashes them.
    if (auto started = start_sodium(); !started) {
        return fail(started.problem().text);
    }
    const std::string& command = line->command;
    // An empty URL means SQLite, the same rule that list_accounts and open_store follow.
    const bool sqlite = options.database_url.empty();
    if (command == "list") {
        if (!line->arguments.empty()) {
            return fail("list takes no name", 2);
        }
        if (sqlite && !std::filesystem::is_regular_file(options.database)) {
            return fail("no database at " + options.database.string());
        }
        return list(*line, options);
    }
    if (command == "backup" || command == "restore") {
        if (line->arguments.size() != 1) {
            return fail(command + " needs one file", 2);
        }
        if (!sqlite) {
            return fail(command + " is for a SQLite database; on PostgreSQL use pg_dump and "
                                  "pg_restore (see the README)");
        }
        const std::filesystem::path file = line->arguments.front();
        // The database comes first in both calls; the file is written by a backup and read by a
        // restore.
        auto done = command == "backup" ? back_up_sqlite(options.database, file)
                                        : restore_sqlite(options.database, file);
        if (!done) {
            return fail(done.problem().text);
        }
        if (line->json) {
            std::printf("%s\n", nlohmann::json{{command, file.string()}}.dump().c_str());
        } else {
            std::printf("%s %s\n", command == "backup" ? "backed up to" : "restored from",
                        file.string().c_str());
        }
        return 0;
    }
    if (command == "copy") {
        if (!line->copy_to || !line->arguments.empty()) {
            return fail("copy needs --to postgresql://...", 2);
        }
        // The source is the service's SQLite file and the target comes from --to, so a
        // --database-url among the service options has no place here.
        if (!sqlite) {
            return fail("copy reads a SQLite database: give its --database FILE or --data-dir", 2);
        }
        // rfind with position 0 can match only at the very start, which makes it a test for the
        // prefix. Both spellings of the scheme are accepted.
        if (line->copy_to->rfind("postgresql://", 0) != 0 &&
            line->copy_to->rfind("postgres://", 0) != 0) {
            return fail("--to must be a postgresql:// URL", 2);
        }
        auto copied = copy_sqlite_to_postgresql(options.database, *line->copy_to);
        if (!copied) {
            return fail(copied.problem().text);
        }
        if (line->json) {
            std::printf("%s\n", nlohmann::json{{"accounts", copied.value()}}.dump().c_str());
        } else {
            std::printf("copied %lld accounts\n", static_cast<long long>(copied.value()));
        }
        return 0;
    }
    static const std::vector<std::string> account_commands = {"disable", "enable", "reset-password",
                                                              "revoke", "delete"};
    // An unknown command is refused before the store is opened, and so before any account is
    // looked up.
    if (std::find(account_commands.begin(), account_commands.end(), command) ==
        account_commands.end()) {
        return fail("unknown command " + command + " (see halvorin-account admin help)", 2);
    }
    auto store = open_store(options);
    if (!store) {
        return fail(store.problem().text);
    }
    // store owns the Store and line the arguments; both last until this call has returned, as the
    // class only refers to them.
    return AccountCommands(*line, *store.value()).run();
}

} // namespace halvorin::account
