#include "connection/connection_json_reader.h"
#include "connection/connection_json_writer.h"

#include <gtest/gtest.h>

namespace halvorin {
namespace {

PcConnection sample() {
    return PcConnection{
        .id = "a1",
        .name = "사무실 PC",
        .rustdesk_id = "123 456 789",
        .password = "",
        .auto_connect = true,
        .status = ConnectionStatus::error("연결 실패 \"x\"\n"),
        .reconnect_attempts = 4294967295U,
        .last_connected = std::nullopt,
        .tags = {},
    };
}

TEST(ConnectionJsonWriter, CompactLayoutHasNoWhiteSpaceAndKeepsKoreanAsUtf8) {
    EXPECT_EQ(encode_connection(sample(), JsonLayout::Compact),
              R"({"id":"a1","name":"사무실 PC","rustdesk_id":"123 456 789","password":"",)"
              R"("auto_connect":true,"status":{"Error":"연결 실패 \"x\"\n"},)"
              R"("reconnect_attempts":4294967295,"last_connected":null})");
}

TEST(ConnectionJsonWriter, IndentedLayoutOfTheSavedList) {
    // The second record takes the writer's other branches: a status without text becomes a plain
    // string instead of an object, and the absent password becomes null where the first record
    // prints an empty string.
    PcConnection plain = sample();
    plain.status = ConnectionStatus::connected();
    plain.password.reset();
    plain.last_connected = "2024-03-05 14:07:09";
    const std::vector<PcConnection> list{sample(), plain};
    EXPECT_EQ(encode_connections(list, JsonLayout::Indented), R"([
  {
    "id": "a1",
    "name": "사무실 PC",
    "rustdesk_id": "123 456 789",
    "password": "",
    "auto_connect": true,
    "status": {
      "Error": "연결 실패 \"x\"\n"
    },
    "reconnect_attempts": 4294967295,
    "last_connected": null
  },
  {
    "id": "a1",
    "name": "사무실 PC",
    "rustdesk_id": "123 456 789",
    "password": null,
    "auto_connect": true,
    "status": "Connected",
    "reconnect_attempts": 4294967295,
    "last_connected": "2024-03-05 14:07:09"
  }
])");
    // An empty list stays on one line even when indented, with no line break between the brackets.
    EXPECT_EQ(encode_connections({}, JsonLayout::Indented), "[]");
    EXPECT_EQ(encode_connections({}, JsonLayout::Compact), "[]");
}

TEST(ConnectionJsonWriter, TagsAreWrittenAfterTheLastConnectionOnlyWhenThereAreSome) {
    PcConnection tagged = sample();
    tagged.status = ConnectionStatus::disconnected();
    tagged.tags = {"본사", "till \"3\""};
    EXPECT_EQ(encode_connection(tagged, JsonLayout::Compact),
              R"({"id":"a1","name":"사무실 PC","rustdesk_id":"123 456 789","password":"",)"
              R"("auto_connect":true,"status":"Disconnected","reconnect_attempts":4294967295,)"
              R"("last_connected":null,"tags":["본사","till \"3\""]})");
    EXPECT_EQ(encode_connections(std::vector<PcConnection>{tagged}, JsonLayout::Indented), R"([
  {
    "id": "a1",
    "name": "사무실 PC",
    "rustdesk_id": "123 456 789",
    "password": "",
    "auto_connect": true,
    "status": "Disconnected",
    "reconnect_attempts": 4294967295,
    "last_connected": null,
    "tags": [
      "본사",
      "till \"3\""
    ]
  }
])");
}

TEST(ConnectionJsonReader, TagsAreReadInBothRecordFormsAndAbsentMeansNone) {
    PcConnection tagged = sample();
    tagged.tags = {"a", "b"};
    for (const JsonLayout layout : {JsonLayout::Compact, JsonLayout::Indented}) {
        auto decoded = decode_connections(encode_connections(std::vector{tagged}, layout));
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->front().tags, tagged.tags);
    }
    const std::string record =
        R"(["a1","사무실 PC","123 456 789","",true,{"Error":"연결 실패 \"x\"\n"},4294967295,null)";
    const struct {
        std::string text;
        std::vector<std::string> tags;
    } read[] = {
        {"[" + record + R"(,["x"]]])", {"x"}},
        {"[" + record + "]]", {}},
        {R"([{"id":"x","name":"n","rustdesk_id":"1","auto_connect":false,"status":"Connected",)"
         R"("reconnect_attempts":0,"tags":null}])",
         {}},
        {R"([{"id":"x","name":"n","rustdesk_id":"1","auto_connect":false,"status":"Connected",)"
         R"("reconnect_attempts":0,"tags":[]}])",
         {}},
    };
    for (const auto& c : read) {
        auto decoded = decode_connections(c.text);
        ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
        EXPECT_EQ(decoded->front().tags, c.tags) << c.text;
    }
    for (const std::string& refused : std::vector<std::string>
         {R"([{"id":"x","name":"n","rustdesk_id":"1","auto_connect":false,"status":"Connected","reconnect_attempts":0,"tags":"a"}])",
          R"([{"id":"x","name":"n","rustdesk_id":"1","auto_connect":false,"status":"Connected","reconnect_attempts":0,"tags":[1]}])",
          "[" + record + R"(,["x"],1]])"}) {
        EXPECT_FALSE(decode_connections(refused)) << refused;
    }
}

TEST(ConnectionJsonWriter, EscapesOnlyWhatJsonRequires) {
    std::string out;
    // The length 14 is in bytes: eleven single-byte characters and three for the Korean syllable.
    // The slash and 0x7f pass through unescaped, tab gets its short form, and the other two
    // control characters become four-digit escapes with lower-case hex.
    append_json_string(out, std::string("a/b\\c\"d\t\x01\x1f\x7f한", 14));
    EXPECT_EQ(out, "\"a/b\\\\c\\\"d\\t\\u0001\\u001f\x7f한\"");
}

TEST(ConnectionJsonReader, RoundTripsBothLayoutsAndBothRecordForms) {
    PcConnection other = sample();
    other.id = "b2";
    other.password.reset();
    other.status = ConnectionStatus::reconnecting();
    other.last_connected = "2024-03-05 14:07:09";
    const std::vector<PcConnection> list{sample(), other};
    for (const JsonLayout layout : {JsonLayout::Compact, JsonLayout::Indented}) {
        auto decoded = decode_connections(encode_connections(list, layout));
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(*decoded, list);
    }
    // A record may also be an array of its eight values without names, matched by position in the
    // order the writer prints the fields.
    auto from_array = decode_connections(
        R"([["a1","사무실 PC","123 456 789","",true,{"Error":"연결 실패 \"x\"\n"},4294967295,null]])");
    ASSERT_TRUE(from_array) << from_array.error();
    EXPECT_EQ(from_array->front(), sample());
}

TEST(ConnectionJsonReader, AcceptsWhatTheRulesAllow) {
    // The known fields come in another order than the writer's, the unknown note is skipped with
    // its nested content, and a status without text may also be an object with a null member.
    const auto decoded = decode_connections(
        " \t\r\n[{\"note\": {\"deep\": [1, -2.5e3, \"x\", null, true]}, \"status\": {\"Connected\": null},"
        "\"reconnect_attempts\": 7, \"auto_connect\": false, \"rustdesk_id\": \"1\","
        "\"name\": \"\\u0041\\ud83d\\ude00\\/\", \"id\": \"x\"}]\n ");
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->size(), 1U);
    const PcConnection& c = decoded->front();
    EXPECT_EQ(c.name, "A\xF0\x9F\x98\x80/");
    EXPECT_EQ(c.status, ConnectionStatus::connected());
    EXPECT_EQ(c.reconnect_attempts, 7U);
    EXPECT_FALSE(c.password.has_value());
    EXPECT_FALSE(c.last_connected.has_value());
    EXPECT_TRUE(decode_connections("[]")->empty());
}

struct Refusal {
    const char* text;
    const char* message;
};

class ConnectionJsonRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(ConnectionJsonRefusal, FailsWithTheReadersTextAndPlace) {
    const auto decoded = decode_connections(GetParam().text);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), GetParam().message);
}

// A macro and not a constant, because only adjacent literals are joined by the compiler. It leaves
// out reconnect_attempts, the field that the row using it expects to be reported.
#define RECORD_TAIL R"("auto_connect":true,"status":"Disconnected")"

// Columns count from 1 and depend on the kind of error. A value of the wrong type is placed at its
// first character: in [{"id":1}] the 1 is the eighth. A duplicate key or an unknown variant is
// placed at its closing quote, a missing field at the closing brace, and an early end one past the
// last character, so ten characters give column 11.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionJsonRefusal,
    ::testing::Values(
        Refusal{"", "EOF while parsing a value at line 1 column 1"},
        Refusal{"{}", "invalid type: map, expected a list of connections at line 1 column 1"},
        Refusal{"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
        Refusal{"[] x", "trailing characters at line 1 column 4"},
        Refusal{"[1]", "invalid type: integer `1`, expected struct PcConnection at line 1 column 2"},
        Refusal{"[{}]", "missing field `id` at line 1 column 3"},
        Refusal{R"([{"id":"1","name":"n","rustdesk_id":"r",)" RECORD_TAIL "}]",
                "missing field `reconnect_attempts` at line 1 column 84"},
        Refusal{"[\n  {\"id\": \"1\",\n   \"name\": \"a\", \"name\": \"b\"}]",
                "duplicate field `name` at line 3 column 22"},
        Refusal{R"([{"id":1}])", "invalid type: integer `1`, expected a string at line 1 column 8"},
        Refusal{R"([{"auto_connect":1}])",
                "invalid type: integer `1`, expected a boolean at line 1 column 18"},
        Refusal{R"([{"auto_connect":"true"}])",
                "invalid type: string \"true\", expected a boolean at line 1 column 18"},
        Refusal{R"([{"reconnect_attempts":-1}])",
                "invalid value: integer `-1`, expected u32 at line 1 column 24"},
        Refusal{R"([{"reconnect_attempts":1.5}])",
                "invalid type: floating point `1.5`, expected u32 at line 1 column 24"},
        Refusal{R"([{"reconnect_attempts":4294967296}])",
                "invalid value: integer `4294967296`, expected u32 at line 1 column 24"},
        Refusal{R"([{"reconnect_attempts":01}])", "invalid number at line 1 column 25"},
        Refusal{R"([{"status":"Error"}])",
                "invalid type: unit variant, expected newtype variant at line 1 column 18"},
        Refusal{R"([{"status":"Lost"}])",
                "unknown variant `Lost`, expected one of `Disconnected`, `Connecting`, "
                "`Connected`, `Reconnecting`, `Error` at line 1 column 17"},
        Refusal{R"([{"status":{}}])",
                "expected a variant name, found an empty object at line 1 column 13"},
        Refusal{R"([{"status":{"Error":"a","Connected":null}}])",
                "expected `}` after the one member of a status at line 1 column 24"},
        Refusal{R"([{"status":{"Error":null}}])",
                "invalid type: null, expected a string at line 1 column 21"},
        Refusal{R"([{"status":{"Connected":1}}])",
                "invalid type: integer `1`, expected unit at line 1 column 25"},
        Refusal{R"([{"password":true}])",
                "invalid type: boolean `true`, expected a string or null at line 1 column 14"},
        Refusal{R"([{"note":[1,]}])", "trailing comma at line 1 column 13"},
        Refusal{R"([{"note":tru}])", "expected ident at line 1 column 13"},
        Refusal{"[{\"id\":\"a\x01\"}]",
                "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 10"},
        Refusal{"[{\"id\":\"\xC3\x28\"}]", "invalid UTF-8 in a string at line 1 column 9"},
        Refusal{R"([{"id":"\ud800"}])", "lone leading surrogate in hex escape at line 1 column 15"},
        Refusal{R"([{"id":"\q"}])", "invalid escape at line 1 column 10"},
        Refusal{R"([{"id" "x"}])", "expected `:` at line 1 column 8"},
        Refusal{R"([{1:2}])", "key must be a string at line 1 column 3"},
        Refusal{"[{\"id\":\"x\"", "EOF while parsing an object at line 1 column 11"},
        Refusal{R"([["a","b","c",null,true,"Connected",0]])",
                "invalid length 7, expected struct PcConnection with 8 elements at line 1 column 38"}));

TEST(ConnectionJsonReader, NestingBeyondTheLimitFailsWithoutCrashing) {
    // The brackets sit under an unknown field, so skipped values count toward the depth limit as
    // well. Without a limit, a reader that recurses per bracket could exhaust the stack at 100000
    // levels.
    const std::string deep = "[{\"note\":" + std::string(100000, '[') + "}]";
    const auto decoded = decode_connections(deep);
    ASSERT_FALSE(decoded);
    // With start 0, rfind can match at the beginning alone, so this is a prefix check; the column
    // is left open because it depends on the size of the limit.
    EXPECT_EQ(decoded.error().rfind("recursion limit exceeded at line 1 column", 0), 0U);
}

TEST(ConnectionJsonReader, OneBadRecordRefusesTheWholeText) {
    const std::string good = encode_connection(sample(), JsonLayout::Compact);
    // Two complete records come first and still nothing of them is returned: the result is the
    // whole list or an error.
    const auto decoded = decode_connections("[" + good + "," + good + ",{\"id\":\"x\"}]");
    ASSERT_FALSE(decoded);
    EXPECT_NE(decoded.error().find("missing field `name`"), std::string::npos);
}

} // namespace
} // namespace halvorin
