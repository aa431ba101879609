/*
 * Checks decode_push_body, which turns a JSON request body into a list of connections or a problem
 * with a text. One test is a table of bodies that pins down which problem is reported when several
 * apply, and which unusual bodies still decode. The other compares decoded connections field by
 * field. The expected messages are compared in full, so a change of wording in the decoder has to
 * be repeated here.
 */
#include "http/push_decoding.h"

#include <gtest/gtest.h>
#include <string>

namespace halvorin::account {
namespace {

// A complete, valid element without tags, shared by both tests. The table places it beside wrong
// elements, so it must stay valid for those cases to fail at the intended index.
const std::string pc = R"({"id": "a", "name": "사무실", "rustdesk_id": "1 2", "password": null,
                           "auto_connect": true})";

struct Case {
    const char* what;
    // A std::string rather than a pointer, so that a body can contain a NUL byte. That case passes
    // its length of 21 explicitly; without it the text would end after 19 bytes and be a valid
    // document.
    std::string body;
    // The largest number of elements allowed, which the message for too many repeats. A list of
    // exactly this length passes, as the empty list with a limit of 0 shows.
    std::size_t max_length;
    // The failure text, or empty when the list decodes.
    std::string problem;
    // Compared only when the list decodes, so failing rows leave it out.
    std::size_t length = 0;
};

// The reading in one pass must answer what reading the whole document first would.
TEST(PushDecoding, AnswersAsTheWholeDocumentWould) {
    // The rows fix an order of precedence. A syntax error anywhere wins, even after a wrong
    // element. Next comes the count: [1, pc, pc] with a limit of 2 reports too many, not the wrong
    // element 0. Then the first wrong element is reported, with its members checked in a fixed
    // order whatever their order in the body, and tags last. When a member is given twice the last
    // one counts, so a decoder working in one pass cannot report a wrong value as soon as it meets
    // it.
    const Case cases[] = {
        {"a syntax error after a wrong element", R"({"connections": [1], )", 5,
         "요청 내용이 올바른 JSON 형식이 아닙니다"},
        {"trailing text", R"({"connections": []} {})", 5,
         "요청 내용이 올바른 JSON 형식이 아닙니다"},
        {"too many, with a wrong element before", "{\"connections\": [1, " + pc + ", " + pc + "]}",
         2, "PC는 한 계정에 최대 2대까지 저장할 수 있습니다"},
        {"the first wrong element counts", "{\"connections\": [" + pc + R"(, {"name": "x"}, 7]})",
         5, "'connections[1].id' 항목이 없습니다"},
        {"an element that is a list", "{\"connections\": [[" + pc + "]]}", 5,
         "'connections[0]' 항목은 객체여야 합니다"},
        {"members are checked in order", R"({"connections": [{"auto_connect": 1, "name": 2}]})", 5,
         "'connections[0].id' 항목이 없습니다"},
        {"a password that is an object", R"({"connections": [{"id": "a", "name": "b",
         "rustdesk_id": "c", "password": {"x": "y"}, "auto_connect": false}]})",
         5, "'connections[0].password' 항목은 문자열 또는 null이어야 합니다"},
        {"the last of a member given twice",
         R"({"connections": 3, "connections": [{"id": 1, "id": "a", "name": "b",
         "rustdesk_id": "c", "password": "p", "auto_connect": false}]})",
         5, "", 1},
        {"nested unknown members are passed over",
         R"({"other": {"connections": 1}, "connections": [{"extra": {"id": 5, "list": [{"name": 1}]},
         "id": "a", "name": "b", "rustdesk_id": "c", "password": "p", "auto_connect": false}]})",
         5, "", 1},
        {"connections nested deeper do not count", R"({"other": {"connections": []}})", 5,
         "'connections' 항목이 없습니다"},
        {"an empty list", R"({"connections": []})", 0, "", 0},
        {"a surrogate pair", R"({"connections": [{"id": "\ud83d\ude00", "name": "b",
         "rustdesk_id": "c", "password": null, "auto_connect": false}]})",
         5, "", 1},
        {"a low surrogate alone", R"({"connections": [{"id": "\udc00", "name": "b",
         "rustdesk_id": "c", "password": null, "auto_connect": false}]})",
         5, "요청 내용이 올바른 JSON 형식이 아닙니다"},
        {"bytes that are not UTF-8", "{\"connections\": [\"\xC0\xAF\"]}", 5,
         "요청 내용이 올바른 JSON 형식이 아닙니다"},
        {"an encoded surrogate", "{\"connections\": [\"\xED\xA0\x80\"]}", 5,
         "요청 내용이 올바른 JSON 형식이 아닙니다"},
        {"tags that are no list", R"({"connections": [{"id": "a", "name": "b",
         "rustdesk_id": "c", "password": null, "auto_connect": false, "tags": "x"}]})",
         5, "'connections[0].tags' 항목은 배열이어야 합니다"},
        {"tags that are null", R"({"connections": [{"id": "a", "name": "b",
         "rustdesk_id": "c", "password": null, "auto_connect": false, "tags": null}]})",
         5, "'connections[0].tags' 항목은 배열이어야 합니다"},
        {"a tag that is a number, after a list in the list", R"({"connections": [{"id": "a",
         "name": "b", "rustdesk_id": "c", "password": null, "auto_connect": false,
         "tags": ["x", ["y", 1], {"z": 2}, 3]}]})",
         5, "'connections[0].tags[1]' 항목은 문자열이어야 합니다"},
        {"tags are checked after the other members", R"({"connections": [{"tags": [1],
         "id": "a", "name": "b", "rustdesk_id": "c", "password": null}]})",
         5, "'connections[0].auto_connect' 항목이 없습니다"},
        {"the last of tags given twice", R"({"connections": [{"tags": [1], "id": "a",
         "name": "b", "rustdesk_id": "c", "password": null, "auto_connect": false,
         "tags": ["x"]}]})",
         5, "", 1},
        {"a NUL byte after the body", std::string("{\"connections\": []}\0x", 21), 5,
         "요청 내용이 올바른 JSON 형식이 아닙니다"},
    };
    for (const Case& c : cases) {
        const auto list = decode_push_body(c.body, c.max_length);
        if (c.problem.empty()) {
            ASSERT_TRUE(list.ok()) << c.what << ": " << list.problem().text;
            EXPECT_EQ(list->size(), c.length) << c.what;
        } else {
            // Asserted rather than expected, because the next line reads a problem that exists
            // only on failure.
            ASSERT_FALSE(list.ok()) << c.what;
            EXPECT_EQ(list.problem().text, c.problem) << c.what;
        }
    }
}

TEST(PushDecoding, KeepsEveryFieldAsSent) {
    // The second element gives its members in another order and contains escaped quotes, so fields
    // must be matched by name and unescaped. Repeated tags and empty names pass through unchanged.
    const auto list = decode_push_body(
        "{\"connections\": [" + pc +
            R"(, {"auto_connect": false, "password": "비밀 \"1\"", "rustdesk_id": "9",
             "tags": ["매장", "Shop \"A\"", "매장"], "name": "", "id": "b"},
             {"id": "c", "name": "", "rustdesk_id": "", "password": null, "auto_connect": false,
             "tags": []}]})",
        5);
    ASSERT_TRUE(list.ok()) << list.problem().text;
    // The size is settled first, because at() throws for an index beyond the end.
    ASSERT_EQ(list->size(), 3u);
    // Without tags, the sender says nothing of them; with [], the PC has none.
    EXPECT_EQ(list->at(0), (Connection{"a", "사무실", "1 2", std::nullopt, true, std::nullopt}));
    // The rules of tags are the list's, checked after decoding.
    EXPECT_EQ(list->at(1), (Connection{"b", "", "9", "비밀 \"1\"", false,
                                       std::vector<std::string>{"매장", "Shop \"A\"", "매장"}}));
    // The empty vector is deliberately not std::nullopt: the two compare as different, so a
    // decoder that merged them would fail here.
    EXPECT_EQ(list->at(2),
              (Connection{"c", "", "", std::nullopt, false, std::vector<std::string>{}}));
}

} // namespace
} // namespace halvorin::account
