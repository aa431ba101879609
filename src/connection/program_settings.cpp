#include "connection/program_settings.h"

#include "connection/connection_json_writer.h"
#include "connection/json_scanner.h"

namespace halvorin {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

constexpr std::string_view path_member = "rustdesk_path";
constexpr std::string_view new_window_member = "new_window_per_connection";

struct MembersSeen {
    bool path = false;
    bool new_window = false;
};

Result<void> read_member(JsonScanner& json, std::string_view key, ProgramSettings& settings,
                         MembersSeen& seen) {
    bool* seen_before = nullptr;
    if (key == path_member) {
        seen_before = &seen.path;
    } else if (key == new_window_member) {
        seen_before = &seen.new_window;
    } else {
        return json.skip_value();
    }
    if (*seen_before) {
        return json.failure_before("duplicate field `" + std::string(key) + "`");
    }
    *seen_before = true;
    if (key == path_member) {
        return json.read_optional_string_value(settings.rustdesk_path);
    }
    return json.read_bool_value(settings.new_window_per_connection);
}

} // namespace

Result<ProgramSettings> decode_settings(std::string_view text) {
    // Editors on Windows like to start a file with one.
    if (text.starts_with(byte_order_mark)) {
        text.remove_prefix(byte_order_mark.size());
    }
    JsonScanner json(text);
    ProgramSettings settings;
    json.skip_whitespace();
    if (json.at_end()) {
        return json.failure("EOF while parsing a value");
    }
    if (json.peek() != '{') {
        return json.failure(json.describe_unexpected("an object of settings"));
    }
    json.advance();
    json.skip_whitespace();
    if (json.peek() == '}') {
        json.advance();
    } else {
        MembersSeen seen;
        for (;;) {
            auto key = json.read_key();
            if (!key) {
                return fail(key.error());
            }
            const std::string name(*key);
            if (auto colon = json.expect_colon(); !colon) {
                return fail(colon.error());
            }
            if (auto value = read_member(json, name, settings, seen); !value) {
                return fail(value.error());
            }
            auto more = json.list_continues('}', "EOF while parsing an object");
            if (!more) {
                return fail(more.error());
            }
            if (!*more) {
                break;
            }
        }
    }
    json.skip_whitespace();
    if (!json.at_end()) {
        return json.failure("trailing characters");
    }
    return settings;
}

std::string encode_settings(const ProgramSettings& settings) {
    std::string members;
    const auto add_member = [&members](std::string_view name) {
        members += members.empty() ? "\n  \"" : ",\n  \"";
        members += name;
        members += "\": ";
    };
    if (settings.rustdesk_path) {
        add_member(path_member);
        append_json_string(members, *settings.rustdesk_path);
    }
    if (!settings.new_window_per_connection) {
        add_member(new_window_member);
        members += "false";
    }
    return members.empty() ? "{}\n" : "{" + members + "\n}\n";
}

} // namespace halvorin
