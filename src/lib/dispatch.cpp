#include "lib/dispatch.h"

#include "connection/connection_json_writer.h"
#include "connection/pc_tags.h"
#include "platform/memory.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <span>

namespace halvorin {

namespace {

using json = nlohmann::json;

enum class ArgumentType {
    String,
    Boolean,
    StringList,
    OptionalString,
    OptionalBoolean,
    OptionalStringList,
    OptionalCount
};

bool is_optional(ArgumentType type) {
    return type == ArgumentType::OptionalString || type == ArgumentType::OptionalBoolean ||
           type == ArgumentType::OptionalStringList || type == ArgumentType::OptionalCount;
}

struct Parameter {
    std::string_view key;
    ArgumentType type;
};

// A command's work under the lock; its arguments have been checked against its parameters.
using Work = Result<std::string> (*)(ConnectionManager&, const json&);

struct Command {
    std::string_view name;
    // A view, not a copy: the arrays behind it must live as long as the table, as the constants
    // below do.
    std::span<const Parameter> parameters;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    Work work;
};

// Dereferences the lookup unchecked, so it is fit only for a key declared as String in the
// command's parameters, which refusal_for has found present and of that type. The reference points
// into `arguments`.
const std::string& string_argument(const json& arguments, std::string_view key) {
    return arguments.find(key)->get_ref<const std::string&>();
}

std::vector<std::string> string_list_argument(const json& arguments, std::string_view key) {
    const auto found = arguments.find(key);
    if (found == arguments.end() || !found->is_array()) {
        return {};
    }
    return found->get<std::vector<std::string>>();
}

// The record's form of the `tags` given, or none when none are given.
Result<std::optional<std::vector<std::string>>> tags_argument(const json& arguments) {
    const auto found = arguments.find("tags");
    if (found == arguments.end() || found->is_null()) {
        return std::optional<std::vector<std::string>>();
    }
    auto tags = checked_tags(found->get<std::vector<std::string>>());
    if (!tags) {
        return fail(tags.error());
    }
    return std::optional<std::vector<std::string>>(std::move(*tags));
}

bool optional_boolean_argument(const json& arguments, std::string_view key) {
    const auto found = arguments.find(key);
    return found != arguments.end() && found->is_boolean() && found->get<bool>();
}

std::optional<std::string> optional_string_argument(const json& arguments, std::string_view key) {
    const auto found = arguments.find(key);
    if (found == arguments.end() || found->is_null()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

// A PC whose tab stayed open in a shared client window says so, for the page alone: the
// member is never saved or exported.
void append_record(std::string& out, const ConnectionManager& m, const PcConnection& connection) {
    append_connection(out, connection, JsonLayout::Compact);
    if (m.tab_left_open(connection.id)) {
        out.pop_back();
        out += ",\"tab_left_open\":true}";
    }
}

std::string record_json(const ConnectionManager& m, const PcConnection& connection) {
    std::string out;
    append_record(out, m, connection);
    return out;
}

template <typename Records>
std::string list_json(const ConnectionManager& m, const Records& connections) {
    std::string out = "[";
    for (const PcConnection& connection : connections) {
        if (out.size() > 1) {
            out += ',';
        }
        append_record(out, m, connection);
    }
    out += ']';
    return out;
}

// With `since`, the revision of a list answered before, what changed since that answer:
// {"revision": R, "connections": [...]} with the whole list, or {"revision": R, "changed":
// [{"at": place, "connection": {...}}]} (list_changes.h). Without it the list itself, `own`
// when the command has a list of its own.
Result<std::string> list_or_changes(ConnectionManager& m, const json& arguments,
                                    const std::vector<PcConnection>* own = nullptr) {
    const auto since = arguments.find("since");
    std::string out;
    if (since == arguments.end() || since->is_null()) {
        out = own != nullptr ? list_json(m, *own) : list_json(m, m.connections_by_id());
    } else {
        const ListChangeSet set = m.changes_since(since->get<std::uint64_t>());
        out = "{\"revision\":" + std::to_string(set.revision);
        if (set.whole) {
            out += ",\"connections\":";
            out += list_json(m, m.connections_by_id());
        } else {
            out += ",\"changed\":[";
            const auto first = m.connections_by_id().begin();
            for (const std::size_t place : set.changed) {
                if (out.back() == '}') {
                    out += ',';
                }
                out += "{\"at\":" + std::to_string(place) + ",\"connection\":";
                append_record(out, m, *(first + static_cast<std::ptrdiff_t>(place)));
                out += '}';
            }
            out += ']';
        }
        out += '}';
    }
    return out;
}

Result<std::string> record_result(const ConnectionManager& m, Result<PcConnection> result) {
    if (!result) {
        return fail(result.error());
    }
    return record_json(m, *result);
}

// A command with nothing to return still answers with valid JSON, the literal null.
Result<std::string> null_result(Result<void> result) {
    if (!result) {
        return fail(result.error());
    }
    return std::string("null");
}

constexpr std::array<Parameter, 1> id_parameter{{{"id", ArgumentType::String}}};
constexpr std::array<Parameter, 5> add_parameters{{{"name", ArgumentType::String},
                                                   {"rustdeskId", ArgumentType::String},
                                                   {"password", ArgumentType::OptionalString},
                                                   {"autoConnect", ArgumentType::Boolean},
                                                   {"tags", ArgumentType::OptionalStringList}}};
constexpr std::array<Parameter, 7> update_parameters{
    {{"id", ArgumentType::String},
     {"name", ArgumentType::String},
     {"rustdeskId", ArgumentType::String},
     {"password", ArgumentType::OptionalString},
     {"clearPassword", ArgumentType::OptionalBoolean},
     {"autoConnect", ArgumentType::Boolean},
     {"tags", ArgumentType::OptionalStringList}}};
constexpr std::array<Parameter, 2> tags_parameters{
    {{"ids", ArgumentType::StringList}, {"tags", ArgumentType::StringList}}};
constexpr std::array<Parameter, 1> path_parameter{{{"path", ArgumentType::String}}};
constexpr std::array<Parameter, 1> json_parameter{{{"json", ArgumentType::String}}};
constexpr std::array<Parameter, 3> import_csv_parameters{
    {{"path", ArgumentType::String},
     {"update", ArgumentType::OptionalBoolean},
     {"dry_run", ArgumentType::OptionalBoolean}}};
constexpr std::array<Parameter, 2> export_csv_parameters{
    {{"path", ArgumentType::String}, {"passwords", ArgumentType::OptionalBoolean}}};
constexpr std::array<Parameter, 1> ids_parameter{{{"ids", ArgumentType::StringList}}};
// The PCs the operator sees, asked first when the list is long.
constexpr std::array<Parameter, 2> online_parameters{
    {{"ids", ArgumentType::OptionalStringList}, {"since", ArgumentType::OptionalCount}}};
constexpr std::array<Parameter, 1> some_ids_parameter{{{"ids", ArgumentType::OptionalStringList}}};
constexpr std::array<Parameter, 1> since_parameter{{{"since", ArgumentType::OptionalCount}}};

const char* online_state_name(OnlineState state) {
    switch (state) {
    case OnlineState::Online:
        return "online";
    case OnlineState::Offline:
        return "offline";
    case OnlineState::Unknown:
        break;
    }
    return "unknown";
}
// Record id to "online", "offline" or "unknown".
std::string online_states_json(const std::vector<std::pair<std::string, OnlineState>>& states) {
    std::string value = "{";
    for (const auto& [id, state] : states) {
        if (value.size() > 1) {
            value += ',';
        }
        append_json_string(value, id);
        value += ':';
        value += '"';
        value += online_state_name(state);
        value += '"';
    }
    value += '}';
    return value;
}

constexpr std::array<Parameter, 1> client_options_parameters{
    {{"newWindowPerConnection", ArgumentType::Boolean}}};

std::string import_report_json(const CsvImportReport& report) {
    json value = {{"added", report.added},
                  {"updated", report.updated},
                  {"refused", json::array()},
                  {"duplicates", json::array()}};
    for (const CsvRefusal& refusal : report.refused) {
        value["refused"].push_back({{"line", refusal.line}, {"reason", refusal.reason}});
    }
    for (const auto& duplicate : report.duplicates) {
        value["duplicates"].push_back({{"line", duplicate.line}, {"id", duplicate.rustdesk_id}});
    }
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string client_peers_json(const std::vector<KnownClientPeer>& peers) {
    json value = json::array();
    for (const KnownClientPeer& known : peers) {
        value.push_back({{"id", known.peer.id},
                         {"name", known.peer.shown_name()},
                         {"alias", known.peer.alias},
                         {"hostname", known.peer.hostname},
                         {"username", known.peer.username},
                         {"platform", known.peer.platform},
                         {"in_list", known.in_list}});
    }
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

const std::array<Command, 25> commands{{
    {"get_connections", since_parameter,
     [](ConnectionManager& m, const json& a) { return list_or_changes(m, a); }},
    {"add_connection", add_parameters,
     [](ConnectionManager& m, const json& a) -> Result<std::string> {
         auto tags = tags_argument(a);
         if (!tags) {
             return fail(tags.error());
         }
         return record_json(m, m.add_connection(string_argument(a, "name"),
                                                string_argument(a, "rustdeskId"),
                                                optional_string_argument(a, "password"),
                                                a.find("autoConnect")->get<bool>(),
                                                tags->value_or(std::vector<std::string>())));
     }},
    {"update_connection", update_parameters,
     [](ConnectionManager& m, const json& a) -> Result<std::string> {
         auto tags = tags_argument(a);
         if (!tags) {
             return fail(tags.error());
         }
         return record_result(
             m, m.update_connection(
                    string_argument(a, "id"),
                    ConnectionChange{
                        .name = string_argument(a, "name"),
                        .rustdesk_id = string_argument(a, "rustdeskId"),
                        .password = optional_string_argument(a, "password"),
                        .clear_password = optional_boolean_argument(a, "clearPassword"),
                        .auto_connect = a.find("autoConnect")->get<bool>(),
                        .tags = std::move(*tags),
                    }));
     }},
    {"add_tags", tags_parameters,
     [](ConnectionManager& m, const json& a) -> Result<std::string> {
         auto changed = m.add_tags(string_list_argument(a, "ids"), string_list_argument(a, "tags"));
         if (!changed) {
             return fail(changed.error());
         }
         return list_json(m, *changed);
     }},
    {"remove_tags", tags_parameters,
     [](ConnectionManager& m, const json& a) -> Result<std::string> {
         auto changed =
             m.remove_tags(string_list_argument(a, "ids"), string_list_argument(a, "tags"));
         if (!changed) {
             return fail(changed.error());
         }
         return list_json(m, *changed);
     }},
    {"remove_connection", id_parameter,
     [](ConnectionManager& m, const json& a) {
         return null_result(m.remove_connection(string_argument(a, "id")));
     }},
    {"start_connection", id_parameter,
     [](ConnectionManager& m, const json& a) {
         return record_result(m, m.start_connection(string_argument(a, "id")));
     }},
    {"start_file_transfer", id_parameter,
     [](ConnectionManager& m, const json& a) {
         return record_result(m, m.start_file_transfer(string_argument(a, "id")));
     }},
    {"stop_connection", id_parameter,
     [](ConnectionManager& m, const json& a) {
         return record_result(m, m.stop_connection(string_argument(a, "id")));
     }},
    {"start_all", since_parameter,
     [](ConnectionManager& m, const json& a) {
         const auto list = m.start_all();
         return list_or_changes(m, a, &list);
     }},
    {"stop_all", since_parameter,
     [](ConnectionManager& m, const json& a) {
         const auto list = m.stop_all();
         return list_or_changes(m, a, &list);
     }},
    {"check_health", since_parameter,
     [](ConnectionManager& m, const json& a) {
         const auto list = m.check_health();
         return list_or_changes(m, a, &list);
     }},
    {"get_rustdesk_path",
     {},
     [](ConnectionManager& m, const json&) -> Result<std::string> {
         // Put together by hand, with append_json_string quoting and escaping the path:
         // {"path":"/opt/client","exists":true}.
         std::string value = "{\"path\":";
         append_json_string(value, m.rustdesk_path());
         value += m.rustdesk_path_exists() ? ",\"exists\":true}" : ",\"exists\":false}";
         return value;
     }},
    {"set_rustdesk_path", path_parameter,
     [](ConnectionManager& m, const json& a) {
         return null_result(m.choose_rustdesk_path(string_argument(a, "path")));
     }},
    {"get_client_options",
     {},
     [](ConnectionManager& m, const json&) -> Result<std::string> {
         return std::string(m.new_window_per_connection() ? "{\"newWindowPerConnection\":true}"
                                                          : "{\"newWindowPerConnection\":false}");
     }},
    {"set_client_options", client_options_parameters,
     [](ConnectionManager& m, const json& a) {
         return null_result(
             m.set_new_window_per_connection(a.find("newWindowPerConnection")->get<bool>()));
     }},
    {"get_machine_id",
     {},
     [](ConnectionManager& m, const json&) -> Result<std::string> {
         std::string value;
         append_json_string(value, m.machine_id());
         return value;
     }},
    {"get_online_states", online_parameters,
     [](ConnectionManager& m, const json& a) -> Result<std::string> {
         std::vector<std::string> first;
         if (const auto ids = a.find("ids"); ids != a.end() && ids->is_array()) {
             first = ids->get<std::vector<std::string>>();
         }
         const auto since = a.find("since");
         if (since == a.end() || since->is_null()) {
             return online_states_json(m.online_states(first));
         }
         const auto set = m.online_states_since(first, since->get<std::uint64_t>());
         return "{\"revision\":" + std::to_string(set.revision) +
                (set.whole ? ",\"whole\":true" : ",\"whole\":false") +
                ",\"states\":" + online_states_json(set.states) + "}";
     }},
    {"save_config", some_ids_parameter,
     [](ConnectionManager& m, const json& a) -> Result<std::string> {
         std::optional<std::vector<std::string>> only;
         if (const auto ids = a.find("ids"); ids != a.end() && ids->is_array()) {
             only = ids->get<std::vector<std::string>>();
         }
         auto text = m.to_json(PasswordForm::Clear, only);
         if (!text) {
             return fail(text.error());
         }
         std::string value;
         append_json_string(value, *text);
         return value;
     }},
    {"import_csv", import_csv_parameters,
     [](ConnectionManager& m, const json& a) -> Result<std::string> {
         auto report =
             m.import_csv(string_argument(a, "path"), optional_boolean_argument(a, "update"),
                          optional_boolean_argument(a, "dry_run"));
         if (!report) {
             return fail(report.error());
         }
         return import_report_json(*report);
     }},
    {"export_csv", export_csv_parameters,
     [](ConnectionManager& m, const json& a) {
         return null_result(
             m.export_csv(string_argument(a, "path"), optional_boolean_argument(a, "passwords")));
     }},
    {"get_client_peers",
     {},
     [](ConnectionManager& m, const json&) -> Result<std::string> {
         return client_peers_json(m.client_peers());
     }},
    {"add_client_peers", ids_parameter,
     [](ConnectionManager& m, const json& a) -> Result<std::string> {
         return list_json(m, m.add_client_peers(a.find("ids")->get<std::vector<std::string>>()));
     }},
    {"load_config_file", path_parameter,
     [](ConnectionManager& m, const json& a) -> Result<std::string> {
         if (auto loaded = m.load_from_json_file(string_argument(a, "path")); !loaded) {
             return fail(loaded.error());
         }
         return list_json(m, m.get_connections());
     }},
    {"load_config", json_parameter,
     [](ConnectionManager& m, const json& a) -> Result<std::string> {
         if (auto loaded = m.load_from_json(string_argument(a, "json")); !loaded) {
             return fail(loaded.error());
         }
         return list_json(m, m.get_connections());
     }},
}};

const char* type_name(ArgumentType type) {
    switch (type) {
    case ArgumentType::String:
        return "a string";
    case ArgumentType::Boolean:
        return "a boolean";
    case ArgumentType::StringList:
        return "an array of strings";
    case ArgumentType::OptionalString:
        return "a string or null";
    case ArgumentType::OptionalBoolean:
        return "a boolean or null";
    case ArgumentType::OptionalStringList:
        return "an array of strings or null";
    case ArgumentType::OptionalCount:
        return "a whole number of at least 0 or null";
    }
    return "a value";
}

bool has_type(const json& value, ArgumentType type) {
    switch (type) {
    case ArgumentType::String:
        return value.is_string();
    case ArgumentType::Boolean:
        return value.is_boolean();
    case ArgumentType::StringList:
        return value.is_array() &&
               std::ranges::all_of(value, [](const json& item) { return item.is_string(); });
    case ArgumentType::OptionalString:
        return value.is_string() || value.is_null();
    case ArgumentType::OptionalBoolean:
        return value.is_boolean() || value.is_null();
    case ArgumentType::OptionalStringList:
        return value.is_null() || has_type(value, ArgumentType::StringList);
    case ArgumentType::OptionalCount:
        return value.is_null() || value.is_number_unsigned() ||
               (value.is_number_integer() && value.get<std::int64_t>() >= 0);
    }
    return false;
}

std::optional<std::string> refusal_for(const Command& command, const json& arguments) {
    const std::string prefix = "command `" + std::string(command.name) + "`: ";
    if (!arguments.is_object() && !arguments.is_null()) {
        return prefix + "the arguments must be a JSON object, not " +
               std::string(arguments.type_name());
    }
    for (const Parameter& parameter : command.parameters) {
        const auto found = arguments.is_object() ? arguments.find(parameter.key) : arguments.end();
        if (!arguments.is_object() || found == arguments.end()) {
            if (is_optional(parameter.type)) {
                continue;
            }
            return prefix + "missing required argument `" + std::string(parameter.key) + "`";
        }
        if (!has_type(*found, parameter.type)) {
            return prefix + "argument `" + std::string(parameter.key) + "` must be " +
                   type_name(parameter.type) + ", not " + std::string(found->type_name());
        }
    }
    return std::nullopt;
}

constexpr std::size_t large_answer = 1 << 20;

} // namespace

DispatchResult dispatch(GuardedManager& manager, std::string_view name, const json& arguments) {
    const Command* command = nullptr;
    for (const Command& candidate : commands) {
        if (candidate.name == name) {
            command = &candidate;
            break;
        }
    }
    if (command == nullptr) {
        std::string quoted;
        append_json_string(quoted, name);
        return {DispatchResult::Kind::Refusal, "unknown command " + quoted};
    }
    if (auto refusal = refusal_for(*command, arguments)) {
        return {DispatchResult::Kind::Refusal, std::move(*refusal)};
    }
    static const json no_arguments = json::object();
    const json& checked = arguments.is_null() ? no_arguments : arguments;
    try {
        auto result = manager.with([&](ConnectionManager& m) { return command->work(m, checked); });
        if (!result) {
            return {DispatchResult::Kind::Failure, result.error()};
        }
        // Work that answers thousands of PCs leaves megabytes free behind it.
        if (result->size() > large_answer) {
            return_free_memory();
        }
        return {DispatchResult::Kind::Success, std::move(*result)};
    } catch (const std::exception& error) {
        return {DispatchResult::Kind::Failure,
                "internal error in `" + std::string(name) + "`: " + error.what()};
    } catch (...) {
        return {DispatchResult::Kind::Failure, "internal error in `" + std::string(name) + "`"};
    }
}

void shut_down(GuardedManager& manager) {
    // Exceptions end here, so the caller can go on to its exit status.
    try {
        (void)manager.with([](ConnectionManager& m) {
            // Both steps run in one `with`, the stopping first; if it throws, the save is not
            // tried.
            m.stop_all_processes();
            m.retry_failed_save();
        });
    } catch (...) {
        // The lock is poisoned now; there is nothing left to stop safely.
    }
}

std::size_t sessions_a_close_ends(GuardedManager& manager) {
    try {
        const auto count =
            manager.with([](ConnectionManager& m) { return m.running_session_count(); });
        return count ? *count : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace halvorin
