/*
 * Converts the settings to and from a JSON object. Decoding drives a JsonScanner through key,
 * colon, value and separator, passing each value to read_member, which keeps the path and skips
 * the rest. A missing path and a null one decode alike, and encoding writes both as an empty
 * object.
 */
#include "connection/program_settings.h"

#include "connection/connection_json_writer.h"
#include "connection/json_scanner.h"

namespace halvorin {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

Result<void> read_member(JsonScanner& json, std::string_view key, ProgramSettings& settings,
                         bool& path_seen) {
    if (key != "rustdesk_path") {
        return json.skip_value();
    }
    // A flag is needed because a null leaves the path unset, just as if the member had not come
    // yet.
    if (path_seen) {
        return json.failure_before("duplicate field `rustdesk_path`");
    }
    path_seen = true;
    return json.read_optional_string_value(settings.rustdesk_path);
}

} // namespace

Result<ProgramSettings> decode_settings(std::string_view text) {
    // Editors on Windows like to start a file with one.
    if (text.starts_with(byte_order_mark)) {
        // Dropped before the scanner sees the text, so columns on the first line count from the
        // character after it.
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
    // read_key would refuse the brace of an empty object, so it is handled before the loop.
    if (json.peek() == '}') {
        json.advance();
    } else {
        bool path_seen = false;
        for (;;) {
            auto key = json.read_key();
            if (!key) {
                return fail(key.error());
            }
            // Copied because the key is a view into a buffer that skip_value may overwrite.
            const std::string name(*key);
            if (auto colon = json.expect_colon(); !colon) {
                return fail(colon.error());
            }
            if (auto value = read_member(json, name, settings, path_seen); !value) {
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
    // Only white space may follow the closing brace.
    if (!json.at_end()) {
        return json.failure("trailing characters");
    }
    return settings;
}

std::string encode_settings(const ProgramSettings& settings) {
    if (!settings.rustdesk_path) {
        return "{}\n";
    }
    std::string text = "{\n  \"rustdesk_path\": ";
    append_json_string(text, *settings.rustdesk_path);
    text += "\n}\n";
    return text;
}

} // namespace halvorin
