#include "lib/command_line.h"

#include "connection/connection_json_writer.h"
#include "lib/dispatch.h"
#include "program_version.h"

#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace halvorin {

namespace {

using json = nlohmann::json;

// Also the status of a command that succeeded but whose change could not be saved.
constexpr int exit_failure = 1;
constexpr int exit_refusal = 2;

// Goes to `output` when asked for and to `errors` on bad usage. The commands listed here are not
// derived from the table in dispatch.cpp, so a change to one needs the same change in the other.
constexpr const char* usage = R"(usage:
  halvorin-cli COMMAND [JSON-ARGS]
  halvorin-cli --stdin
  halvorin-cli --help
  halvorin-cli --version

Runs the commands of Halvorin Manager on the user's saved list of PCs, without a window.

The first form runs one command with a JSON object of arguments and prints its result as
JSON (exit status 0), or its failure text (exit status 1). A change that could not be
saved is a failure too: the reason is on standard error and the exit status is 1. A
refused call (an unknown command, a missing or mistyped argument) or bad usage exits with
status 2. Clients that the command starts keep running after halvorin-cli has ended.

With --stdin, every line of standard input is one JSON object
  {"command": "NAME", "args": {...}}
and every line is answered with one line, {"ok": VALUE} or {"error": TEXT}, all in one
process with one list, so a session started on one line can be checked and stopped on
later lines. A change that could not be saved is answered with {"error": TEXT}; it stays
in this run's list, and the save is tried again at the next change and when the input
ends, when every client started by this run is stopped. The exit status is 1 if the list
could not be saved then either.

Commands and their arguments:
  get_connections      {"since": N|null}
                                       the list; since, the revision of an earlier answer
                                       given with since: what changed from it, as
                                       {"revision", "changed": [{"at", "connection"}]}, or
                                       {"revision", "connections"} with the whole list
  add_connection       {"name": S, "rustdeskId": S, "password": S|null, "autoConnect": B}
  update_connection    {"id": S, "name": S, "rustdeskId": S, "password": S|null,
                        "clearPassword": B|null, "autoConnect": B}
                                       changes a PC and keeps its history; no password
                                       keeps the stored one, clearPassword removes it
  remove_connection    {"id": S}
  start_connection     {"id": S}
  start_file_transfer  {"id": S}
  stop_connection      {"id": S}
  start_all            {"since": N|null}   the list afterwards, or with since as above
  stop_all             {"since": N|null}
  check_health         {"since": N|null}
  get_rustdesk_path                    the client path in use and whether it exists
  set_rustdesk_path    {"path": S}     uses that client from now on and remembers it
  get_client_options                   how remote-control sessions open in the client
  set_client_options   {"newWindowPerConnection": B}
                                       true: each in a window of its own; false: as the
                                       client's own setting says; remembered
  get_machine_id                       this copy's random id for the account service, made
                                       once and kept in machine-id beside the list
  get_online_states    {"ids": [S]|null, "since": N|null}
                                       asks the rendezvous server (port 21115) which PCs
                                       are online: record id to "online", "offline" or
                                       "unknown"; ids: the PCs to ask first in a long list;
                                       since, the revision of an earlier answer given with
                                       since: {"revision", "whole", "states"} with only the
                                       PCs whose state changed, or every PC when whole
  save_config                          prints the list as a JSON string, passwords in clear
  load_config          {"json": S}     adds or replaces the records of an exported text
  load_config_file     {"path": S}     the same from an exported file
  import_csv           {"path": S, "update": B|null, "dry_run": B|null}
                                       adds the PCs of a CSV file; update: a row whose ID
                                       the list holds changes that PC; dry_run: only says
                                       what it would do
  export_csv           {"path": S, "passwords": B|null}
                                       writes the list as a CSV file
  get_client_peers                     the PCs the installed client remembers
  add_client_peers     {"ids": [S]}    adds those of them, without password

Examples:
  halvorin-cli add_connection '{"name": "Office", "rustdeskId": "123 456 789", "autoConnect": false}'
  halvorin-cli save_config | jq -r . > halvorin-config.json
  jq -Rs '{command: "load_config", args: {json: .}}' halvorin-config.json | halvorin-cli --stdin
)";

std::string error_line(std::string_view text) {
    std::string line = "{\"error\":";
    // append_json_string writes the surrounding quotes too: the text `no` gives {"error":"no"}.
    append_json_string(line, text);
    line += '}';
    return line;
}

// Why the change that the last command made is not saved, if it is not.
std::optional<std::string> take_save_failure(GuardedManager& manager) {
    auto taken = manager.with([](ConnectionManager& m) { return m.take_save_failure(); });
    // There are two layers here, the result of `with` and the manager's own optional; an outer one
    // without a value is reported as no save failure.
    return taken ? std::move(*taken) : std::nullopt;
}

std::string answer_line(GuardedManager& manager, const std::string& line) {
    json request;
    try {
        request = json::parse(line);
    } catch (const json::exception& error) {
        return error_line(std::string("the line is not valid JSON: ") + error.what());
    }
    if (!request.is_object()) {
        return error_line("each line must be a JSON object with \"command\" and \"args\"");
    }
    const auto command = request.find("command");
    // The type is checked here because get_ref below throws on anything but a string, outside the
    // try block.
    if (command == request.end() || !command->is_string()) {
        return error_line("the line has no \"command\" string");
    }
    const auto arguments = request.find("args");
    // A default-constructed json is null, which dispatch takes as an empty object, so
    // {"command":"stop_all"} works without "args".
    static const json none;
    const DispatchResult result = dispatch(manager, command->get_ref<const std::string&>(),
                                           arguments == request.end() ? none : *arguments);
    // A save failure turns a success into an error, but a command that failed or was refused
    // answers with its own text instead.
    auto unsaved = take_save_failure(manager);
    if (result.kind == DispatchResult::Kind::Success) {
        // A success payload is JSON already and is pasted in unescaped: `null` gives {"ok":null}.
        // Failure text is plain, so it goes through error_line.
        return unsaved ? error_line(*unsaved) : "{\"ok\":" + result.payload + "}";
    }
    return error_line(result.payload);
}

int run_lines(GuardedManager& manager, std::istream& input, std::ostream& output) {
    std::string line;
    while (std::getline(input, line)) {
        // Blank lines get no answer, so a caller that pairs answers with requests must not count
        // them. The '\r' covers empty lines with Windows line endings.
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        // Flushed after each answer, so that a caller on a pipe can read it before sending the
        // next line.
        output << answer_line(manager, line) << '\n' << std::flush;
    }
    // This tries a failed save again, so it must come before the question below, which sets the
    // exit status. Errors on single lines do not change that status.
    shut_down(manager);
    return take_save_failure(manager) ? exit_failure : 0;
}

int run_one(GuardedManager& manager, std::string_view command, std::string_view arguments_text,
            std::ostream& output, std::ostream& errors) {
    json arguments = json::object();
    // An omitted JSON-ARGS and an empty one both arrive as empty text and mean no arguments.
    if (!arguments_text.empty()) {
        try {
            arguments = json::parse(arguments_text);
        } catch (const json::exception& error) {
            errors << "halvorin-cli: JSON-ARGS is not valid JSON: " << error.what() << '\n';
            return exit_refusal;
        }
    }
    const DispatchResult result = dispatch(manager, command, arguments);
    const bool unsaved = take_save_failure(manager).has_value();
    // There is no later moment to stop what this command started.
    (void)manager.with([](ConnectionManager& m) { m.release_processes(); });
    if (unsaved && result.kind == DispatchResult::Kind::Success) {
        // The manager has said why on standard error; trying again at once would only repeat it.
        return exit_failure;
    }
    // A failed or refused command gets here even with a change unsaved, and reports its own text
    // and status.
    switch (result.kind) {
    case DispatchResult::Kind::Success:
        output << result.payload << '\n';
        return 0;
    case DispatchResult::Kind::Failure:
        errors << result.payload << '\n';
        return exit_failure;
    case DispatchResult::Kind::Refusal:
        errors << "halvorin-cli: " << result.payload << '\n';
        return exit_refusal;
    }
    return exit_failure;
}

} // namespace

int run_command_line(const std::vector<std::string>& arguments, std::istream& input,
                     std::ostream& output, std::ostream& errors) {
    const auto argc = arguments.size();
    const std::string first = argc > 1 ? arguments[1] : "";
    if (first == "--help" || first == "-h") {
        output << usage;
        return 0;
    }
    if (first == "--version" && argc == 2) {
        output << "halvorin-cli " << program_version << '\n';
        return 0;
    }
    // The program's name counts in argc, so a command with JSON-ARGS makes 3. Any other word with
    // a leading hyphen is bad usage and never reaches dispatch as a command name; `--version` with
    // an extra argument ends here too.
    if (argc < 2 || argc > 3 || (first == "--stdin" && argc != 2) ||
        (first.starts_with("-") && first != "--stdin")) {
        errors << usage;
        return exit_refusal;
    }
    // Built after the checks above, so that help, version and bad usage end without a manager.
    GuardedManager manager(Environment::system());
    if (first == "--stdin") {
        return run_lines(manager, input, output);
    }
    return run_one(manager, first, argc == 3 ? arguments[2] : std::string(), output, errors);
}

} // namespace halvorin
