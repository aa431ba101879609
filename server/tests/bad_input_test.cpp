#include "support/database_peek.h"
#include "support/running_service.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using halvorin::account::testing::Api;
using halvorin::account::testing::count_rows;
using halvorin::account::testing::Reply;
using halvorin::account::testing::RunningService;
using nlohmann::json;

enum class Auth { None, Valid, Basic, Unknown, Garbage };

struct BadRequest {
    const char* what;
    const char* method;
    const char* path;
    Auth auth;
    const char* content_type;
    std::string body;
    int status;
    std::string error;
};

std::string push_of(const json& element) {
    return json{{"connections", json::array({element})}}.dump();
}

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) {
        all += text;
    }
    return all;
}

json pc(const std::string& id = "pc-1") {
    return {{"id", id},
            {"name", "Office"},
            {"rustdesk_id", "123456789"},
            {"password", "pw"},
            {"auto_connect", false}};
}

json pc_with(const std::string& key, const json& value) {
    json record = pc();
    record[key] = value;
    return record;
}

json pc_without(const std::string& key) {
    json record = pc();
    record.erase(key);
    return record;
}

const char* const json_type = "application/json";
const char* const login = "/api/auth/login";
const char* const reg = "/api/auth/register";
const char* const sync = "/api/connections/sync";

std::vector<BadRequest> bad_requests() {
    return {
        {"register: not JSON", "POST", reg, Auth::None, json_type, "{\"username\": \"kim\",", 400,
         "요청 내용이 올바른 JSON 형식이 아닙니다"},
        {"register: an array", "POST", reg, Auth::None, json_type, "[]", 400,
         "요청 내용은 JSON 객체여야 합니다"},
        {"register: no password", "POST", reg, Auth::None, json_type, R"({"username": "newcomer"})",
         400, "'password' 항목이 없습니다"},
        {"register: numeric user name", "POST", reg, Auth::None, json_type,
         R"({"username": 12345, "password": "abcd"})", 400,
         "'username' 항목은 문자열이어야 합니다"},
        {"register: user name too short", "POST", reg, Auth::None, json_type,
         R"({"username": " ab ", "password": "abcd"})", 400,
         "아이디는 3~32자의 영문, 숫자, 마침표(.), 밑줄(_), 하이픈(-)만 사용할 수 있습니다"},
        {"register: user name too long", "POST", reg, Auth::None, json_type,
         json{{"username", std::string(33, 'a')}, {"password", "abcd"}}.dump(), 400,
         "아이디는 3~32자의 영문, 숫자, 마침표(.), 밑줄(_), 하이픈(-)만 사용할 수 있습니다"},
        {"register: blank inside the user name", "POST", reg, Auth::None, json_type,
         R"({"username": "kim min", "password": "abcd"})", 400,
         "아이디는 3~32자의 영문, 숫자, 마침표(.), 밑줄(_), 하이픈(-)만 사용할 수 있습니다"},
        {"register: Korean user name", "POST", reg, Auth::None, json_type,
         R"({"username": "김민수", "password": "abcd"})", 400,
         "아이디는 3~32자의 영문, 숫자, 마침표(.), 밑줄(_), 하이픈(-)만 사용할 수 있습니다"},
        // Three characters, nine bytes: length counts characters.
        {"register: password of three characters", "POST", reg, Auth::None, json_type,
         R"({"username": "newcomer", "password": "가나다"})", 400,
         "비밀번호는 4자 이상이어야 합니다"},
        {"register: password too long", "POST", reg, Auth::None, json_type,
         json{{"username", "newcomer"}, {"password", std::string(257, 'x')}}.dump(), 400,
         "비밀번호는 256자 이하여야 합니다"},
        {"register: form body", "POST", reg, Auth::None, "application/x-www-form-urlencoded",
         "username=newcomer&password=abcd", 415,
         "요청 형식(Content-Type)은 application/json이어야 합니다"},
        {"register: taken name", "POST", reg, Auth::None, json_type,
         R"({"username": "OWNER", "password": "abcd"})", 409, "이미 사용 중인 아이디입니다"},
        {"login: wrong password", "POST", login, Auth::None, json_type,
         R"({"username": "owner", "password": "wrong"})", 401,
         "아이디 또는 비밀번호가 올바르지 않습니다"},
        {"login: unknown user", "POST", login, Auth::None, json_type,
         R"({"username": "nobody", "password": "pass1234"})", 401,
         "아이디 또는 비밀번호가 올바르지 않습니다"},
        {"login: password as a number", "POST", login, Auth::None, json_type,
         R"({"username": "owner", "password": 1234})", 400,
         "'password' 항목은 문자열이어야 합니다"},
        {"push: no token", "PUT", sync, Auth::None, json_type, push_of(pc()), 401,
         "로그인이 필요합니다"},
        {"push: basic credentials", "PUT", sync, Auth::Basic, json_type, push_of(pc()), 401,
         "로그인이 필요합니다"},
        {"push: unknown token", "PUT", sync, Auth::Unknown, json_type, push_of(pc()), 401,
         "로그인이 만료되었습니다. 다시 로그인하세요"},
        {"push: garbage token", "PUT", sync, Auth::Garbage, json_type, push_of(pc()), 401,
         "로그인이 만료되었습니다. 다시 로그인하세요"},
        {"push: not JSON", "PUT", sync, Auth::Valid, json_type, "{\"connections\": [", 400,
         "요청 내용이 올바른 JSON 형식이 아닙니다"},
        {"push: deeply nested", "PUT", sync, Auth::Valid, json_type, std::string(20000, '['), 400,
         "요청 내용이 올바른 JSON 형식이 아닙니다"},
        {"push: bare array", "PUT", sync, Auth::Valid, json_type, json::array({pc()}).dump(), 400,
         "요청 내용은 JSON 객체여야 합니다"},
        {"push: no connections", "PUT", sync, Auth::Valid, json_type, "{}", 400,
         "'connections' 항목이 없습니다"},
        {"push: connections not an array", "PUT", sync, Auth::Valid, json_type,
         R"({"connections": {"id": "pc-1"}})", 400, "'connections' 항목은 배열이어야 합니다"},
        {"push: element not an object", "PUT", sync, Auth::Valid, json_type,
         R"({"connections": ["pc-1"]})", 400, "'connections[0]' 항목은 객체여야 합니다"},
        {"push: numeric id", "PUT", sync, Auth::Valid, json_type, push_of(pc_with("id", 7)), 400,
         "'connections[0].id' 항목은 문자열이어야 합니다"},
        {"push: no name", "PUT", sync, Auth::Valid, json_type, push_of(pc_without("name")), 400,
         "'connections[0].name' 항목이 없습니다"},
        {"push: no password member", "PUT", sync, Auth::Valid, json_type,
         push_of(pc_without("password")), 400, "'connections[0].password' 항목이 없습니다"},
        {"push: numeric password", "PUT", sync, Auth::Valid, json_type,
         push_of(pc_with("password", 1234)), 400,
         "'connections[0].password' 항목은 문자열 또는 null이어야 합니다"},
        {"push: auto_connect as text", "PUT", sync, Auth::Valid, json_type,
         push_of(pc_with("auto_connect", "true")), 400,
         "'connections[0].auto_connect' 항목은 true 또는 false여야 합니다"},
        {"push: auto_connect as number", "PUT", sync, Auth::Valid, json_type,
         push_of(pc_with("auto_connect", 1)), 400,
         "'connections[0].auto_connect' 항목은 true 또는 false여야 합니다"},
        {"push: name too long", "PUT", sync, Auth::Valid, json_type,
         push_of(pc_with("name", repeated("가", 257))), 400,
         "'connections[0].name' 항목은 256자 이하여야 합니다"},
        {"push: tags not a list", "PUT", sync, Auth::Valid, json_type,
         push_of(pc_with("tags", "POS")), 400, "'connections[0].tags' 항목은 배열이어야 합니다"},
        {"push: a tag that is a number", "PUT", sync, Auth::Valid, json_type,
         push_of(pc_with("tags", json::array({"POS", 1}))), 400,
         "'connections[0].tags[1]' 항목은 문자열이어야 합니다"},
        {"push: an empty tag", "PUT", sync, Auth::Valid, json_type,
         push_of(pc_with("tags", json::array({""}))), 400,
         "'connections[0].tags[0]' 항목은 빈 태그입니다"},
        {"push: a tag not trimmed", "PUT", sync, Auth::Valid, json_type,
         push_of(pc_with("tags", json::array({"POS "}))), 400,
         "'connections[0].tags[0]' 항목의 앞이나 뒤에 공백이 있습니다"},
        {"push: a tag with a line break", "PUT", sync, Auth::Valid, json_type,
         push_of(pc_with("tags", json::array({"a\nb"}))), 400,
         "'connections[0].tags[0]' 항목에 태그에 쓸 수 없는 제어 문자가 있습니다"},
        {"push: a tag too long", "PUT", sync, Auth::Valid, json_type,
         push_of(pc_with("tags", json::array({repeated("가", 41)}))), 400,
         "'connections[0].tags[0]' 항목은 40자 이하여야 합니다"},
        {"push: a tag twice in two cases", "PUT", sync, Auth::Valid, json_type,
         push_of(pc_with("tags", json::array({"POS", "매장", "pos"}))), 400,
         "'connections[0].tags[2]' 항목은 같은 PC의 앞선 태그와 같습니다(대소문자 무시)"},
        {"push: more tags than allowed", "PUT", sync, Auth::Valid, json_type,
         push_of(pc_with(
             "tags", json::array({"1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "10", "11",
                                  "12", "13", "14", "15", "16", "17", "18", "19", "20", "21"}))),
         400, "'connections[0].tags' 항목에는 태그를 20개까지 붙일 수 있습니다"},
        {"push: the same id twice", "PUT", sync, Auth::Valid, json_type,
         json{{"connections", json::array({pc("a"), pc("b"), pc("a")})}}.dump(), 400,
         "'connections[2]' 항목의 id가 다른 PC와 겹칩니다"},
        {"push: more PCs than allowed", "PUT", sync, Auth::Valid, json_type,
         json{{"connections", json::array({pc("a"), pc("b"), pc("c"), pc("d")})}}.dump(), 400,
         "PC는 한 계정에 최대 3대까지 저장할 수 있습니다"},
        {"push: body over the cap", "PUT", sync, Auth::Valid, json_type,
         push_of(pc_with("name", std::string(70 * 1024, 'n'))), 413, "요청 내용이 너무 큽니다"},
        {"push: wrong method", "POST", sync, Auth::Valid, json_type, push_of(pc()), 404,
         "요청한 주소를 찾을 수 없습니다"},
    };
}

class BadInput : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        service = new RunningService([](auto& options) {
            options.max_connections = 3;
            options.http.max_body_bytes = 64 * 1024;
        });
        Api api(*service);
        token = new std::string(api.new_account("owner"));
        ASSERT_EQ(api.push(*token, seed()).status, 200);
    }
    static void TearDownTestSuite() {
        delete token;
        delete service;
    }
    static json seed() { return json::array({pc("seed-1"), pc("seed-2")}); }

    static RunningService* service;
    static std::string* token;
};

RunningService* BadInput::service = nullptr;
std::string* BadInput::token = nullptr;

TEST_F(BadInput, EachIsRefusedWithItsStatusAndTextAndChangesNothing) {
    Api api(*service);
    const auto& database = service->options();
    for (const BadRequest& request : bad_requests()) {
        SCOPED_TRACE(request.what);
        httplib::Headers headers;
        switch (request.auth) {
        case Auth::None:
            break;
        case Auth::Valid:
            headers.emplace("Authorization", "Bearer " + *token);
            break;
        case Auth::Basic:
            headers.emplace("Authorization", "Basic b3duZXI6cGFzczEyMzQ=");
            break;
        case Auth::Unknown:
            headers.emplace("Authorization", "Bearer " + std::string(43, 'A'));
            break;
        case Auth::Garbage:
            headers.emplace("Authorization", "Bearer not a token at all");
            break;
        }
        const Reply reply =
            api.send(request.method, request.path, headers, request.body, request.content_type);
        EXPECT_EQ(reply.status, request.status);
        EXPECT_EQ(reply.body, json({{"error", request.error}}));
        EXPECT_EQ(api.pull(*token).body, seed());
        EXPECT_EQ(count_rows(database, "accounts"), 1);
        EXPECT_EQ(count_rows(database, "records"), 2);
    }
}

} // namespace
