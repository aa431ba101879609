#include "lib/built_in_assets.h"
#include "platform/web_shell/bridge_messages.h"
#include "platform/web_shell/download_name.h"
#include "platform/web_shell/file_chooser.h"
#include "platform/web_shell/page_assets.h"
#include "platform/web_shell/page_origin.h"
#include "platform/web_shell/webview2_runtime.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

namespace halvorin::web_shell {
namespace {

// The key starts with a slash, so it is simply appended to the directory. Binary mode keeps line
// endings untouched for the byte comparison. A file that cannot be opened gives an empty vector
// and no error, so the caller has to check for that.
std::vector<std::uint8_t> built_page_file(const std::string& key) {
    std::ifstream file(std::string(HALVORIN_BUILT_PAGE_DIR) + key, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(PageAssets, EachKeyIsServedByteForByteWithItsType) {
    // The script and style names are part of the keys, so a page build that renames those files
    // needs new rows here.
    const struct {
        std::string key;
        std::string header;
    } cases[] = {
        {"/index.html", "Content-Type: text/html; charset=utf-8"},
        {"/assets/index-LCSbiwp1.js", "Content-Type: text/javascript; charset=utf-8"},
        {"/assets/index-P0FoBa53.css", "Content-Type: text/css; charset=utf-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const AssetReply reply = serve_asset(built_in_assets(), c.key);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.content_type_header, c.header);
        const auto expected = built_page_file(c.key);
        // A missing file reads as empty, and an empty body would then count as a match.
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(reply.body == expected);
    }
}

TEST(PageAssets, UnknownAndDamagedEntriesFailWithoutABody) {
    // The key /broken.js is found but its bytes cannot be turned into a body, which gives 500; a
    // key that is not in the table gives 404.
    const std::uint8_t garbage[] = {0xff, 0x00, 0x13, 0x37};
    const Asset table[] = {{"/broken.js", garbage, 100}};
    EXPECT_EQ(serve_asset(table, "/broken.js").status, 500);
    EXPECT_EQ(serve_asset(table, "/missing.js").status, 404);
    // Keys match as a whole: the folder part shared by real assets is not a key itself.
    EXPECT_EQ(serve_asset(built_in_assets(), "/assets/").status, 404);
    EXPECT_TRUE(serve_asset(table, "/broken.js").body.empty());
}

TEST(PageOrigin, AddressesAreOursOrNot) {
    const struct {
        std::string uri;
        bool own;
        std::optional<std::string> key;
    } cases[] = {
        {"halvorin://app/index.html", true, "/index.html"},
        {"halvorin://app/assets/index-LCSbiwp1.js?v=1#top", true, "/assets/index-LCSbiwp1.js"},
        {"halvorin://app/", true, "/"},
        {"halvorin://app", false, std::nullopt},
        {"halvorin://application/index.html", false, std::nullopt},
        {"halvorin://app.evil.example/index.html", false, std::nullopt},
        {"https://app/index.html", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(is_own_page(c.uri), c.own);
        EXPECT_EQ(asset_key_of(c.uri), c.key);
    }
    // For a plain key, page_uri is the reverse of asset_key_of.
    EXPECT_EQ(page_uri("/index.html"), "halvorin://app/index.html");
}

TEST(PageOrigin, OnlyOutsideLinksTheOperatorFollowedLeaveForTheSystem) {
    // Our own page may load without a user action. Web, mail and telephone links go to the system
    // only when the user started them; the same https address without that is refused. The scheme
    // is compared whole and without regard to case: "HTTP" passes, but "httpx" and "1https" do
    // not.
    const struct {
        std::string uri;
        UserInitiated user;
        Navigation expected;
    } cases[] = {
        {"halvorin://app/index.html", UserInitiated::No, Navigation::Allow},
        {"https://example.com/help", UserInitiated::Yes, Navigation::OpenOutside},
        {"HTTP://example.com/", UserInitiated::Yes, Navigation::OpenOutside},
        {"mailto:ops@example.com", UserInitiated::Yes, Navigation::OpenOutside},
        {"tel:+82-2-1234-5678", UserInitiated::Yes, Navigation::OpenOutside},
        {"https://example.com/", UserInitiated::No, Navigation::Refuse},
        {"file:///C:/Windows/notepad.exe", UserInitiated::Yes, Navigation::Refuse},
        {"javascript:alert(1)", UserInitiated::Yes, Navigation::Refuse},
        {"ms-settings:privacy", UserInitiated::Yes, Navigation::Refuse},
        {"httpx://example.com/", UserInitiated::Yes, Navigation::Refuse},
        {"about:blank", UserInitiated::Yes, Navigation::Refuse},
        {"1https://example.com/", UserInitiated::Yes, Navigation::Refuse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        EXPECT_EQ(decide_navigation(c.uri, c.user), c.expected);
    }
}

// Holds its own copies, because the views given to a handler need not outlive the call.
struct RecordedCall {
    std::string command;
    std::string arguments;
};

// The handler keeps a reference to the vector, which must therefore outlive it. The reply is
// copied in, so every call gets the same answer.
CommandHandler recording_handler(std::vector<RecordedCall>& calls, CommandReply reply) {
    return [&calls, reply](std::string_view command, std::string_view arguments) {
        calls.push_back({std::string(command), std::string(arguments)});
        return reply;
    };
}

TEST(BridgeMessages, ACallReachesTheHandlerAndItsAnswerGoesBackUnderItsId) {
    std::vector<RecordedCall> calls;
    // The handler's value is JSON text. The bridge must insert it as JSON, so the array below
    // comes back as an array and not as a quoted string.
    const auto handler =
        recording_handler(calls, {CommandReply::Kind::Value, R"([{"name":"사무실"}])"});
    // In the raw string, a\"b is a JSON escape, so the argument's value is a"b. The quote has to
    // survive being parsed and written again on its way to the handler.
    const std::string reply =
        answer_bridge_message(R"({"id":7,"command":"remove_connection","args":{"id":"a\"b"}})",
                              MessageSource::OwnPage, handler);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].command, "remove_connection");
    // Both sides are compared as parsed JSON, so spacing and member order do not matter.
    EXPECT_EQ(nlohmann::json::parse(calls[0].arguments), nlohmann::json({{"id", "a\"b"}}));
    EXPECT_EQ(nlohmann::json::parse(reply),
              nlohmann::json::parse(R"({"id":7,"ok":[{"name":"사무실"}]})"));
}

TEST(BridgeMessages, FailuresComeBackAsPlainTexts) {
    std::vector<RecordedCall> calls;
    // Calls 2 to 4 have a handler answer that would succeed, so their errors can come only from
    // the bridge's own checks: the source, the type of the command, and the presence of the
    // arguments. Calls 1 and 5 fail through what the handler returns.
    const struct {
        std::string message;
        MessageSource source;
        CommandReply answer;
        std::string error;
    } cases[] = {
        {R"({"id":1,"command":"x","args":{}})",
         MessageSource::OwnPage,
         {CommandReply::Kind::Rejection, "Connection not found"},
         "Connection not found"},
        {R"({"id":2,"command":"x","args":{}})",
         MessageSource::Elsewhere,
         {CommandReply::Kind::Value, "[]"},
         "the bridge answers only the application's own page"},
        {R"({"id":3,"command":5,"args":{}})",
         MessageSource::OwnPage,
         {CommandReply::Kind::Value, "[]"},
         "the bridge received a call it cannot read"},
        {R"({"id":4,"command":"x"})",
         MessageSource::OwnPage,
         {CommandReply::Kind::Value, "[]"},
         "command `x`: the arguments are not JSON"},
        {R"({"id":5,"command":"x","args":{}})",
         MessageSource::OwnPage,
         {CommandReply::Kind::Value, "{broken"},
         "command `x`: its result is not JSON"},
    };
    // The calls vector is shared by all rows, which lets the count after the loop cover the whole
    // table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto reply = nlohmann::json::parse(
            answer_bridge_message(c.message, c.source, recording_handler(calls, c.answer)));
        // Even a refused call is answered under its id, so the page can settle the call that is
        // waiting.
        EXPECT_EQ(reply["id"], nlohmann::json::parse(c.message)["id"]);
        EXPECT_EQ(reply["error"], c.error);
        EXPECT_FALSE(reply.contains("ok"));
    }
    // Only the first call and the one with an unreadable result reached the handler.
    EXPECT_EQ(calls.size(), 2u);
}

TEST(BridgeMessages, AMessageNobodyWaitsForGetsNoReply) {
    std::vector<RecordedCall> calls;
    const auto handler = recording_handler(calls, {CommandReply::Kind::Value, "null"});
    // None of these carries a numeric id: some are not JSON objects, one has no id and one has the
    // string "1". With nothing to address a reply to, the result is an empty string, and the
    // handler is not called even where the command is readable.
    for (const char* message : {"", "[1,2]", R"("text")", R"({"command":"x","args":{}})",
                                R"({"id":"1","command":"x","args":{}})", "{broken"}) {
        SCOPED_TRACE(message);
        EXPECT_EQ(answer_bridge_message(message, MessageSource::OwnPage, handler), "");
    }
    EXPECT_TRUE(calls.empty());
}

TEST(ClientChooser, OnlyOurOwnPagesChooserCallIsTheShellsAndItsAnswerGoesBackUnderItsId) {
    const std::string call =
        R"({"id":9,"command":"choose_rustdesk_path","args":{"current":"/opt/클라이언트"}})";
    const auto request = shell_request_in(call, MessageSource::OwnPage, is_file_chooser_request);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->command, "choose_rustdesk_path");
    EXPECT_EQ(nlohmann::json::parse(request->arguments_json),
              nlohmann::json({{"current", "/opt/클라이언트"}}));
    for (const std::optional<std::string>& chosen :
         {std::optional<std::string>("/a \"b\"\\c/선택"), std::optional<std::string>()}) {
        const auto reply = nlohmann::json::parse(shell_reply(*request, chosen_path_value(chosen)));
        EXPECT_EQ(reply,
                  nlohmann::json({{"id", 9}, {"ok", chosen ? nlohmann::json(*chosen) : nullptr}}));
    }
    const auto bare = shell_request_in(R"({"id":1,"command":"choose_rustdesk_path"})",
                                       MessageSource::OwnPage, is_file_chooser_request);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->arguments_json, "{}");

    // Left to answer_bridge_message, which refuses what is not ours to run.
    for (const auto& [message, source] : std::vector<std::pair<std::string, MessageSource>>{
             {call, MessageSource::Elsewhere},
             {R"({"id":9,"command":"get_rustdesk_path","args":{}})", MessageSource::OwnPage},
             {R"({"command":"choose_rustdesk_path","args":{}})", MessageSource::OwnPage},
             {R"({"id":"9","command":"choose_rustdesk_path","args":{}})", MessageSource::OwnPage},
             {"{broken", MessageSource::OwnPage}}) {
        SCOPED_TRACE(message);
        EXPECT_FALSE(shell_request_in(message, source, is_file_chooser_request));
    }
}

TEST(FileChooser, EachRequestNamesItsKindOfChooserAndNothingElseIsOne) {
    const struct {
        std::string_view request;
        ChooserAction action;
        std::string_view title;
        std::vector<std::vector<std::string>> patterns;
        std::string_view suggested_name;
    } cases[] = {
        {"choose_import_path",
         ChooserAction::Open,
         "가져올 파일 선택",
         {{"*.json", "*.csv"}, {"*.json"}, {"*.csv"}},
         ""},
        {"choose_csv_export_path",
         ChooserAction::Save,
         "CSV로 내보내기",
         {{"*.csv"}},
         "halvorin-pcs.csv"},
        {"choose_rustdesk_path",
         ChooserAction::Open,
         "Halvorin 실행 파일 선택",
#ifdef _WIN32
         {{"*.exe"}, {"*.*"}},
#else
         {},
#endif
         ""},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.request);
        const FileChooser* chooser = file_chooser_for(expected.request);
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->request, expected.request);
        EXPECT_EQ(chooser->action, expected.action);
        EXPECT_EQ(chooser->title, expected.title);
        EXPECT_EQ(chooser->suggested_name, expected.suggested_name);
        std::vector<std::vector<std::string>> patterns;
        for (const FileType& type : chooser->types) {
            EXPECT_FALSE(type.label.empty());
            patterns.push_back(type_patterns(type, LetterCase::AsWritten));
        }
        EXPECT_EQ(patterns, expected.patterns);
        const auto message =
            nlohmann::json({{"id", 3}, {"command", expected.request}, {"args", nullptr}}).dump();
        const auto request =
            shell_request_in(message, MessageSource::OwnPage, is_file_chooser_request);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->command, expected.request);
    }
    for (const std::string_view other :
         {"choose_import", "CHOOSE_IMPORT_PATH", "import_csv", "export_csv", ""}) {
        EXPECT_FALSE(is_file_chooser_request(other)) << other;
    }
}

TEST(FileChooser, PatternsMatchEitherLetterCaseWhereTheSystemTellsThemApart) {
    const struct {
        FileType type;
        std::vector<std::string> either;
    } cases[] = {
        {{"", "csv"}, {"*.[cC][sS][vV]"}},
        {{"", "json;csv"}, {"*.[jJ][sS][oO][nN]", "*.[cC][sS][vV]"}},
        {{"", "7z;;"}, {"*.7[zZ]"}},
        {{"", "*"}, {"*"}},
        {{"", ""}, {}},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.type.extensions);
        EXPECT_EQ(type_patterns(expected.type, LetterCase::Either), expected.either);
    }
}

TEST(ClientChooser, OpensInTheFolderOfThePathInUseWhenThatIsThere) {
    // The temporary folder serves as a folder that exists. Only the parent of the current path has
    // to be there; the file "rustdesk" inside it is not created.
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    // Takes a JSON value and not a string, so that a null path can be written too.
    const auto arguments = [](const nlohmann::json& current) {
        return nlohmann::json({{"current", current}}).dump();
    };
    EXPECT_EQ(chooser_start_folder(arguments((folder / "rustdesk").string())), folder);
    // A folder that does not exist, a bare name, a relative path, a null or absent path, an array
    // and broken JSON must all end in no start folder, without an exception.
    for (const std::string& text :
         {arguments((folder / "no-such-folder-here" / "rustdesk").string()), arguments("rustdesk"),
          arguments("relative/rustdesk"), arguments(nullptr), std::string("{}"), std::string("[1]"),
          std::string("{broken")}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(chooser_start_folder(text));
    }
}

TEST(DownloadName, OnlyTheLastComponentSurvives) {
    // Both kinds of slash end a component, whatever system the test runs on. Characters such as
    // ":", "?" and "*" each become "_", so "a:b?c*.json" gives "a_b_c_.json", while inner spaces
    // and Korean letters stay. Where no usable name is left, as with "..", "folder/" or " . ", the
    // default name is used.
    const struct {
        std::string suggested;
        std::string expected;
    } cases[] = {
        {"halvorin-config.json", "halvorin-config.json"},
        {"C:\\Users\\op\\Downloads\\halvorin-config.json", "halvorin-config.json"},
        {"../../etc/passwd", "passwd"},
        {"..\\..\\Windows\\win.ini", "win.ini"},
        {"설정 백업.json", "설정 백업.json"},
        {"a:b?c*.json", "a_b_c_.json"},
        {"", "halvorin-config.json"},
        {"..", "halvorin-config.json"},
        {"folder/", "halvorin-config.json"},
        {" . ", "halvorin-config.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggested);
        EXPECT_EQ(download_file_name(c.suggested), c.expected);
    }
}

TEST(WebView2Runtime, TheFolderNamesTheVersion) {
    // The last component must consist of exactly four numbers: three parts, five parts or an empty
    // part give no version. One trailing backslash is ignored, so "131.0.2903.40\" still reads as
    // 131, 0, 2903, 40.
    const struct {
        std::string folder;
        std::optional<RuntimeVersion> version;
    } cases[] = {
        {"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91",
         RuntimeVersion{120, 0, 2210, 91}},
        {"C:\\Runtime\\131.0.2903.40\\", RuntimeVersion{131, 0, 2903, 40}},
        {"C:\\Runtime\\131.0.2903", std::nullopt},
        {"C:\\Runtime\\131.0.2903.40.1", std::nullopt},
        {"C:\\Runtime\\131.0..40", std::nullopt},
        {"C:\\Runtime\\current", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(runtime_version_of_folder(c.folder), c.version);
    }
    // These two checks only bracket the minimum: it lies above 100.0.1185.36 and no higher than
    // 120.0.2210.91.
    EXPECT_TRUE(is_recent_enough({120, 0, 2210, 91}));
    EXPECT_FALSE(is_recent_enough({100, 0, 1185, 36}));
    // A separator is added only when the folder does not already end in one.
    EXPECT_EQ(runtime_client_library("C:\\R\\131.0.2903.40"),
              "C:\\R\\131.0.2903.40\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
    EXPECT_EQ(runtime_client_library("C:\\R\\"),
              "C:\\R\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
}

TEST(WebView2Runtime, TheMissingRuntimeMessageSaysWhatToInstall) {
    // The failure text passed in must appear in the message, next to the runtime's name and the
    // download address.
    const std::string message = missing_runtime_message("HRESULT 0x80070002");
    EXPECT_NE(message.find("WebView2 런타임"), std::string::npos);
    EXPECT_NE(message.find(runtime_download_address), std::string::npos);
    EXPECT_NE(message.find("HRESULT 0x80070002"), std::string::npos);
}

} // namespace
} // namespace halvorin::web_shell
