// halvorin-manager.exe as the operator starts it, under the stand-in WebView2 runtime: the
// stand-in logs what the shell asks of it and raises the page's events on the test's steps.

#include "manager_process.h"
#include "platform/files.h"
#include "platform/windows/base64.h"
#include "platform/windows/folders_windows.h"
#include "support/test_environment.h"
#include "windows_test_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>

namespace halvorin {
namespace {

namespace fs = std::filesystem;
using testing::beside_this_program;
using testing::events_named;
using testing::json;
using testing::ManagerProcess;
using testing::Runtime;
using testing::TemporaryFolder;

// Serves as the default source of a posted message and as the address that the shell must navigate
// to by itself. It is compared as exact text, so a trailing query or a different letter case would
// count as another page.
constexpr const char* own_page = "halvorin://app/index.html";
// Dialogs are found by exact window text, so this must equal the title that the shell gives its
// save dialog, character for character.
const std::wstring save_dialog_title = L"설정 내보내기";
// The window class that Windows gives to standard dialogs and message boxes alike. It tells that a
// window is a dialog but not which one, so callers also look at the owner or at how many there
// are.
const std::wstring dialog_class = L"#32770";
// COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL: documents, scripts, style sheets and the rest.
constexpr int every_resource_context = 0;

// The saved list lives in the profile, which Wine does not let a test move elsewhere.
void forget_saved_list() {
    if (const auto roaming = WindowsFolders().roaming_app_data()) {
        // The overload with an error code keeps a missing folder or a file still in use from
        // throwing. That matters because the fixture's destructor calls this too, and an exception
        // leaving a destructor ends the whole test program.
        std::error_code ignored;
        fs::remove_all(*roaming / "Halvorin Manager", ignored);
    }
}

// Reads the key's default value, hence the null value name. Any failure gives an empty string: a
// missing key, a value of another type, or a text that does not fit the 1024 characters.
std::wstring registered_value(HKEY root, const wchar_t* key) {
    wchar_t value[1024] = {};
    // The registry call counts in bytes, not characters, so the size of the whole array is passed
    // and not 1024.
    DWORD bytes = sizeof value;
    if (::RegGetValueW(root, key, nullptr, RRF_RT_REG_SZ, nullptr, value, &bytes) !=
        ERROR_SUCCESS) {
        return {};
    }
    return value;
}

// One syllable is enough. The range holds the composed Hangul syllables, from U+AC00 to U+D7A3:
// "설" is U+C124 and counts, while Latin letters, digits and single Korean letters outside the
// range do not.
bool has_hangul(std::wstring_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](wchar_t c) { return c >= 0xAC00 && c <= 0xD7A3; });
}

std::string narrow(std::wstring_view text) {
    std::string bytes;
    for (const wchar_t c : text) {
        bytes += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return bytes;
}

// The replies that the shell posted back to the page during a step, parsed.
std::vector<json> replies(const std::vector<json>& lines) {
    std::vector<json> parsed;
    for (const json& posted : events_named(lines, "post_message")) {
        // The log line carries the reply as a string inside JSON, so it needs a second parse. With
        // exceptions turned off, a malformed reply becomes a discarded value that still takes its
        // place in the list, and the callers' checks on count and content then see it.
        parsed.push_back(json::parse(posted.at("json").get<std::string>(), nullptr, false));
    }
    return parsed;
}

// The message is written out as text and put in the step as a string, which means this helper can
// send nothing but valid JSON. A test that wants broken text builds the step by hand. The source
// is free to choose, so a test can speak as some other page.
json message_step(const json& message, const std::string& source = own_page) {
    return {{"do", "message"}, {"json", message.dump()}, {"source", source}};
}

// Gives the position of the first such event, or the size of the log when there is none. In a
// check that one event comes before another, a missing first event therefore fails: its position
// is at least as large as that of the second.
std::size_t index_of(const std::vector<json>& lines, const std::string& event) {
    const auto found = std::find_if(lines.begin(), lines.end(), [&](const json& line) {
        return line.value("event", "") == event;
    });
    return static_cast<std::size_t>(found - lines.begin());
}

// Holds what one test needs: a temporary folder, the log files in it, the running program and the
// clients it started. A test calls start and then drives the program with steps; the saved list is
// cleared before the test and after it, since tests share one profile.
class ManagerWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::running_under_wine()) {
            GTEST_SKIP() << "these tests clear the program's saved list in the profile, which "
                            "under Wine is the throw-away prefix's";
        }
        std::wstring display(256, L'\0');
        // The call returns the number of characters written, or 0 when the variable is not set, so
        // the resize leaves an empty string for both an unset and an empty variable and the
        // assertion below catches either.
        display.resize(::GetEnvironmentVariableW(L"DISPLAY", display.data(), 256));
        ASSERT_FALSE(display.empty()) << "Wine needs an X display: run scripts/test-windows";
        // Tests count on an empty list at the start. The bridge test, for one, expects
        // get_connections to answer with an empty array, which a connection left by an earlier run
        // would spoil.
        forget_saved_list();
    }
    ~ManagerWindow() override {
        // The program's handle goes first, before its clients are ended and its saved list is
        // removed. Left to the member destructors, it would go after both.
        manager.reset();
        for (const DWORD pid : clients) {
            testing::terminate(pid);
        }
        forget_saved_list();
    }

    // May be called again within a test: emplace destroys the earlier process object before it
    // builds the next, so a reference from an earlier call must not be used afterwards. The
    // variables are taken by value because three of them are set here, over whatever the caller
    // passed under those names.
    ManagerProcess& start(Runtime runtime = Runtime::StandIn,
                          std::map<std::wstring, std::wstring> variables = {}) {
        variables[L"HALVORIN_LINK_LOG"] = link_log.native();
        variables[L"HALVORIN_FAKE_CLIENT_LOG"] = client_log.native();
        variables[L"HALVORIN_FAKE_CLIENT_EXIT"] = L"0";
        manager.emplace(folder.path(), runtime, variables);
        // An expectation and not an assertion, since gtest's fatal assertions can't be used in a
        // function that returns a value. The tests notice a failed start again at their own next
        // assertion.
        EXPECT_EQ(manager->start_error(), 0U) << "halvorin-manager.exe did not start";
        return *manager;
    }

    // Meant to be streamed into failure messages. Each line is cut to 300 bytes because a response
    // event carries a whole page file in its body, and the text is empty when no program was
    // started.
    std::string log_text() const {
        std::string text;
        if (manager) {
            for (const json& line : manager->log()) {
                text += line.dump().substr(0, 300) + "\n";
            }
        }
        return text;
    }

    // Declared before the two log paths, which are built from it. Members are initialised in the
    // order of declaration, so moving this below them would read a folder that does not exist yet.
    TemporaryFolder folder;
    fs::path link_log = folder.path() / "links.log";
    fs::path client_log = folder.path() / "client.log";
    // Process ids of the fake clients, filled once a session has been started. The destructor ends
    // them, so a test that fails halfway leaves no client running.
    std::vector<DWORD> clients;
    std::optional<ManagerProcess> manager;
};

TEST_F(ManagerWindow, StartsTheRuntimeWithItsSchemeAndLoadsThePageOnlyAfterTheBridge) {
    ManagerProcess& program = start();
    ASSERT_TRUE(program.wait_until_loaded()) << log_text();
    // One snapshot is taken after the load and used for all the checks below, so the counts and
    // the order of events come from the same state of the log.
    const std::vector<json> log = program.log();

    const auto environment = events_named(log, "environment");
    ASSERT_EQ(environment.size(), 1U) << log_text();
    EXPECT_EQ(environment[0].value("target_version", ""), "131.0.2903.40");
    EXPECT_EQ(environment[0].value("runtime_type", -1), 1) << "a fixed-version runtime";
    const json schemes = environment[0].at("schemes");
    ASSERT_TRUE(schemes.is_array() && schemes.size() == 1) << schemes;
    EXPECT_EQ(schemes[0].value("name", ""), "halvorin");
    // The fallback given to value is the wrong answer on purpose: a field missing from the log
    // must fail the check instead of passing it. The same holds further down, where a missing
    // "cancel" reads as true although false is expected.
    EXPECT_TRUE(schemes[0].value("secure", false));
    EXPECT_TRUE(schemes[0].value("authority", false));
    const fs::path profile = path_from_text(environment[0].value("user_data_folder", ""));
    EXPECT_TRUE(!profile.empty() && fs::is_directory(profile)) << profile;

    // The page's first script and its first file request are covered before it loads.
    const auto filters = events_named(log, "filter");
    ASSERT_EQ(filters.size(), 1U) << log_text();
    // The star matches any run of characters, so this one pattern covers index.html as well as the
    // files under assets. A request that no filter matches does not reach the shell, and the page
    // would not be served.
    EXPECT_EQ(filters[0].value("uri", ""), "halvorin://app/*");
    // The expected value is 0 here, so a missing field has to read as something else, and -1 does
    // that.
    EXPECT_EQ(filters[0].value("context", -1), every_resource_context);
    const auto scripts = events_named(log, "script");
    ASSERT_EQ(scripts.size(), 1U) << log_text();
    EXPECT_NE(scripts[0].value("text", "").find("__HALVORIN__"), std::string::npos);
    const auto navigations = events_named(log, "navigate");
    ASSERT_EQ(navigations.size(), 1U) << log_text();
    EXPECT_EQ(navigations[0].value("uri", ""), own_page);
    EXPECT_LT(index_of(log, "filter"), index_of(log, "navigate"));
    EXPECT_EQ(navigations[0].value("scripts_confirmed", 0), 1)
        << "Navigate came before the runtime confirmed the bridge script";

    // The load itself: the shell lets its own page in and serves it.
    const auto decided = events_named(log, "navigation");
    ASSERT_EQ(decided.size(), 1U) << log_text();
    EXPECT_FALSE(decided[0].value("cancel", true));
    const auto served = events_named(log, "response");
    ASSERT_EQ(served.size(), 1U) << log_text();
    EXPECT_EQ(served[0].value("status", 0), 200);
}

TEST_F(ManagerWindow, OpensTitledWithItsClientSizeAndTheViewFillsIt) {
    ManagerProcess& program = start();
    ASSERT_TRUE(program.wait_until_loaded()) << log_text();
    const auto window = program.run({{"do", "window"}});
    ASSERT_TRUE(window) << log_text();
    const auto facts = events_named(*window, "window");
    ASSERT_EQ(facts.size(), 1U);
    EXPECT_EQ(facts[0].value("title", ""), "Halvorin Manager");
    EXPECT_EQ(facts[0].value("dpi", 0), 96) << "Wine's default; the size below assumes it";
    EXPECT_EQ(facts[0].at("client"), json({900, 650}));
    EXPECT_TRUE(facts[0].value("visible", false));

    // The shell may set the bounds several times while it starts, so the last event is the one
    // that tells how the view ended up. This reads the whole log and not the lines of the window
    // step, as the bounds were set earlier.
    const auto bounds = events_named(program.log(), "bounds");
    ASSERT_FALSE(bounds.empty()) << log_text();
    EXPECT_EQ(bounds.back().at("rect"), json({0, 0, 900, 650}));

    // The view follows the window when the operator resizes it.
    const auto resized = program.run({{"do", "resize"}, {"client", {700, 480}}});
    ASSERT_TRUE(resized) << log_text();
    const auto after = events_named(*resized, "window");
    ASSERT_EQ(after.size(), 1U);
    EXPECT_EQ(after[0].at("client"), json({700, 480}));
    // Looks just at the lines of the resize step; the bounds from the start, 900 by 650, are not
    // among them and can't stand in for a missing update.
    const auto followed = events_named(*resized, "bounds");
    ASSERT_FALSE(followed.empty()) << log_text();
    EXPECT_EQ(followed.back().at("rect"), json({0, 0, 700, 480}));
}

TEST_F(ManagerWindow, ServesEachPageFileWithItsTypeAndExactBytes) {
    ManagerProcess& program = start();
    ASSERT_TRUE(program.wait_until_loaded()) << log_text();
    // The page files are reached from the folder of the test program, so the test does not depend
    // on the current directory.
    const fs::path page = beside_this_program(L"") / fs::path(HALVORIN_PAGE_FROM_TESTS);
    struct Case {
        std::string uri;
        int status;
        std::string type; // the MIME type before any parameter
        std::string file; // under the built page, when the body must equal it
    };
    // The fourth entry shows that a query and a fragment don't take part in finding the file. The
    // last three must give 404: a name that is not in the page, the bare root, which is not turned
    // into index.html, and a path that climbs with two dots.
    const std::vector<Case> cases = {
        {"halvorin://app/index.html", 200, "text/html", "index.html"},
        {"halvorin://app/assets/index-LCSbiwp1.js", 200, "text/javascript",
         "assets/index-LCSbiwp1.js"},
        {"halvorin://app/assets/index-P0FoBa53.css", 200, "text/css", "assets/index-P0FoBa53.css"},
        {"halvorin://app/index.html?from=link#top", 200, "text/html", "index.html"},
        {"halvorin://app/assets/index-0000000.js", 404, "", ""},
        {"halvorin://app/", 404, "", ""},
        {"halvorin://app/../index.html.bak", 404, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uri);
        const auto lines = program.run({{"do", "request"}, {"uri", c.uri}});
        ASSERT_TRUE(lines) << log_text();
        const auto responses = events_named(*lines, "response");
        ASSERT_EQ(responses.size(), 1U);
        const json& response = responses[0];
        EXPECT_EQ(response.value("status", 0), c.status);
        // The 404 entries name no file, and for them the status is all that is checked.
        if (c.file.empty()) {
            continue;
        }
        const std::string headers = response.value("headers", "");
        const std::string prefix = "Content-Type: " + c.type;
        // The type must be followed by the end of the headers or by a semicolon. For "text/css"
        // the prefix has 22 characters, so the character at position 22 decides: "text/css;
        // charset=utf-8" passes and "text/cssx" does not. The header also has to come first.
        EXPECT_TRUE(headers.starts_with(prefix) &&
                    (headers.size() == prefix.size() || headers[prefix.size()] == ';'))
            << headers;
        // The page's Korean texts stay whole only when the engine reads UTF-8.
        EXPECT_NE(headers.find("charset=utf-8"), std::string::npos) << headers;
        // The body is logged as base64 because a JSON string can't hold arbitrary bytes. Text that
        // does not decode gives no value and stops the test at the next line.
        const auto body = base64_decode(response.value("body", ""));
        ASSERT_TRUE(body);
        // Compared inside EXPECT_TRUE and not with EXPECT_EQ, which would print both files in full
        // when they differ.
        EXPECT_TRUE(*body == testing::read_text(page / c.file)) << "the bytes differ";
    }
}

TEST_F(ManagerWindow, AnswersBridgeCallsFromItsOwnPageOnly) {
    ManagerProcess& program = start();
    ASSERT_TRUE(program.wait_until_loaded()) << log_text();
    const json add = {{"id", 7},
                      {"command", "add_connection"},
                      {"args",
                       {{"name", "사무실"},
                        {"rustdeskId", "123456789"},
                        {"password", nullptr},
                        {"autoConnect", false}}}};
    // The two optional fields give three outcomes: no reply_id means silence, a reply_id without
    // ok means an error reply, and both together mean a reply with exactly that value. An empty
    // array is a value, not the same as none.
    struct Case {
        const char* what;
        json step;
        std::optional<int> reply_id; // none: no reply at all
        std::optional<json> ok;      // the value the call resolves with; none: an error text
    };
    const json own_list = {{"id", 1}, {"command", "get_connections"}, {"args", json::object()}};
    const std::vector<Case> cases = {
        {"a page the view was led to", message_step(add, "https://example.com/"), 7, {}},
        {"a same-looking origin",
         message_step(add, "halvorin://app.example.com/index.html"),
         7,
         {}},
        {"the list, untouched by the refused calls", message_step(own_list), 1, json::array()},
        {"an unknown command",
         message_step({{"id", 2}, {"command", "no_such_command"}, {"args", json::object()}}),
         2,
         {}},
        {"a call without an id",
         message_step({{"command", "get_connections"}, {"args", json::object()}}),
         {},
         {}},
        {"a message that is not JSON", {{"do", "message"}, {"json", "{\"id\":3,"}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lines = program.run(c.step);
        ASSERT_TRUE(lines) << log_text();
        const std::vector<json> got = replies(*lines);
        if (!c.reply_id) {
            EXPECT_TRUE(got.empty()) << log_text();
            continue;
        }
        ASSERT_EQ(got.size(), 1U) << log_text();
        if (c.ok) {
            // The whole object is compared, so a reply with an extra member fails even if the id
            // and the value are right.
            EXPECT_EQ(got[0], json({{"id", *c.reply_id}, {"ok", *c.ok}}));
        } else {
            EXPECT_EQ(got[0].value("id", 0), *c.reply_id) << got[0];
            // Exactly two members, the id checked above and a text that is not empty. The wording
            // is left open, so messages can change without touching this test.
            EXPECT_TRUE(got[0].size() == 2 && got[0].contains("error") &&
                        got[0].at("error").is_string() &&
                        !got[0].at("error").get<std::string>().empty())
                << got[0];
        }
    }
}

TEST_F(ManagerWindow, OperatorsOutsideLinksGoToTheSystemsOpenerAndTheViewStays) {
    // Without our recorder as the handler, Wine would hand the links to the host's browser.
    const std::wstring handler =
        registered_value(HKEY_LOCAL_MACHINE, L"Software\\Classes\\https\\shell\\open\\command");
    // An assertion, so that the test ends here, before any link is opened. The steps below would
    // otherwise start a real browser.
    ASSERT_NE(handler.find(L"halvorin_link_recorder.exe"), std::wstring::npos)
        << "the fixture that registers the link recorder has not run: " << narrow(handler);

    ManagerProcess& program = start();
    ASSERT_TRUE(program.wait_until_loaded()) << log_text();
    struct Case {
        std::string step;
        std::string uri;
        bool user;
        bool leaves_view; // the navigation goes on, or a new window would open
        bool opened;
    };
    // A link goes to the system's opener when the operator caused it and it is a web or mail
    // address; the letter case of the scheme does not matter. The same kind of address without the
    // operator is cancelled and opened nowhere, and so are file and javascript addresses and
    // another host under the page's scheme. The page's own address may load in the view, but not
    // in a new window.
    const std::vector<Case> cases = {
        {"navigate", own_page, true, true, false},
        {"navigate", "halvorin://app/index.html#settings", false, true, false},
        {"navigate", "https://example.com/", true, false, true},
        {"navigate", "HTTPS://example.com/upper", true, false, true},
        {"navigate", "mailto:ops@example.com", true, false, true},
        {"navigate", "https://example.com/redirected", false, false, false},
        {"navigate", "file:///C:/windows/win.ini", true, false, false},
        {"navigate", "javascript:alert(1)", true, false, false},
        {"navigate", "halvorin://elsewhere/index.html", true, false, false},
        {"new_window", "https://example.com/new", true, false, true},
        {"new_window", "https://example.com/popup", false, false, false},
        {"new_window", own_page, true, false, false},
    };
    std::vector<std::string> expected_opened;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step + " " + c.uri + (c.user ? " by the operator" : " by the page"));
        const auto lines = program.run({{"do", c.step}, {"uri", c.uri}, {"user", c.user}});
        ASSERT_TRUE(lines) << log_text();
        if (c.step == "navigate") {
            const auto decided = events_named(*lines, "navigation");
            ASSERT_EQ(decided.size(), 1U);
            // Both directions are checked: an address that stays inside must not be cancelled, and
            // any other must be, even when it was also handed to the system.
            EXPECT_EQ(decided[0].value("cancel", false), !c.leaves_view);
        } else {
            const auto decided = events_named(*lines, "new_window");
            ASSERT_EQ(decided.size(), 1U);
            EXPECT_TRUE(decided[0].value("handled", false)) << "no window of the runtime's own";
            EXPECT_FALSE(decided[0].value("new_window", true));
        }
        if (c.opened) {
            expected_opened.push_back(json::array({c.uri}).dump());
        }
    }
    // The links open in processes of their own, in any order; the last one to come is the
    // sign that any stray one would have come too.
    ASSERT_TRUE(testing::wait_until(
        [&] { return testing::lines_of(link_log).size() >= expected_opened.size(); }));
    // The log is read again after the wait, which accepts more lines than expected, so an extra
    // link shows up as a difference here and not as a timeout. Both lists are sorted because the
    // order of arrival is not fixed; a link opened twice still fails.
    std::vector<std::string> opened = testing::lines_of(link_log);
    std::sort(opened.begin(), opened.end());
    std::sort(expected_opened.begin(), expected_opened.end());
    EXPECT_EQ(opened, expected_opened);
}

// The program's one visible window with the save dialog's title, once it shows.
HWND wait_for_save_dialog(const ManagerProcess& program) {
    // The outcome of the wait is not checked, as the list tells it: empty after a timeout. Two
    // dialogs at once give a null handle too, since the caller could not know which of them to
    // answer.
    std::vector<HWND> dialogs;
    testing::wait_until([&] {
        dialogs = testing::windows_of(program.pid(), [](HWND window) {
            return ::IsWindowVisible(window) && testing::window_text(window) == save_dialog_title;
        });
        return !dialogs.empty();
    });
    return dialogs.size() == 1 ? dialogs[0] : nullptr;
}

// The dialog's control that holds `text`, the file name field when it is the offered name.
HWND control_holding(HWND dialog, const std::wstring& text) {
    // A window callback gets one value of context, so the wanted text and the place for the result
    // travel together behind one pointer. The enumeration ends before this function returns, which
    // keeps the local pair alive long enough.
    std::pair<const std::wstring*, HWND> search{&text, nullptr};
    ::EnumChildWindows(
        dialog,
        [](HWND control, LPARAM context) -> BOOL {
            auto& [wanted, found] =
                *reinterpret_cast<std::pair<const std::wstring*, HWND>*>(context);
            // The text is asked for by message because the control belongs to another process,
            // where GetWindowText does not read a control's text. The wait is limited to five
            // seconds for each control, and a control that does not answer leaves the length at 0
            // and so counts as empty.
            wchar_t held[1024] = {};
            DWORD_PTR length = 0;
            ::SendMessageTimeoutW(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(held),
                                  SMTO_ABORTIFHUNG, 5000, &length);
            if (std::wstring(held, length) == *wanted) {
                found = control;
                // Stops the enumeration at the first match; the result is null when no control
                // holds the text. Nested controls are visited too.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
}

// Sends what a click on the button would send, with the button's id in the low word. It is posted
// and not sent, because the click may open another modal dialog, as the question about replacing a
// file does, and a sent message would hold the test until that one closed.
void press(HWND dialog, int button) {
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(dialog, button)));
}

TEST_F(ManagerWindow, ADownloadAsksWhereToSaveItAndGoesWhereTheOperatorSays) {
    ManagerProcess& program = start();
    ASSERT_TRUE(program.wait_until_loaded()) << log_text();
    // The suggestion is a full path whose last part is "halvorin:config?.json". The colon and the
    // question mark are not allowed in a Windows file name, so each becomes an underscore and the
    // dialog has to offer "halvorin_config_.json".
    const json download = {
        {"do", "download"},
        {"uri", "blob:halvorin://app/6f1c2d7e"},
        {"mime_type", "application/json"},
        {"result_file_path", "C:\\users\\operator\\Downloads\\halvorin:config?.json"}};
    // Only the last part of the engine's suggestion, made fit for a file name.
    const std::wstring offered = L"halvorin_config_.json";
    // Differs from the offered name, and has Korean letters and a space, so the check shows that
    // the operator's own path comes back unharmed through the dialog and the log.
    const fs::path chosen = folder.path() / "내보낸 설정.json";

    // Both answers go to the same program, the cancel first, so the second round also shows that a
    // cancelled download does not block the next one.
    for (const bool saving : {false, true}) {
        SCOPED_TRACE(saving ? "saved" : "cancelled");
        // Sent without waiting, because the step does not end while the dialog is open. The number
        // it returns is used further down to collect the step's lines, once the dialog has been
        // answered.
        const int step = program.send(download);
        const HWND dialog = wait_for_save_dialog(program);
        ASSERT_NE(dialog, nullptr) << "no one save dialog titled with the export button's words\n"
                                   << log_text();
        EXPECT_EQ(testing::window_text(::GetWindow(dialog, GW_OWNER)), L"Halvorin Manager")
            << "the dialog belongs to the window";
        HWND name_field = nullptr;
        // Polled, since the dialog can be visible before its fields are filled in.
        EXPECT_TRUE(testing::wait_until([&] {
            name_field = control_holding(dialog, offered);
            return name_field != nullptr;
        })) << "the dialog does not offer the suggested name";

        // When the name field was not found, the dialog is still cancelled, so the step can end
        // and the failure is reported without leaving a dialog open.
        if (saving && name_field != nullptr) {
            ::SendMessageW(name_field, WM_SETTEXT, 0,
                           reinterpret_cast<LPARAM>(chosen.native().c_str()));
            press(dialog, IDOK);
        } else {
            press(dialog, IDCANCEL);
        }
        const auto lines = program.wait_for_step(step);
        ASSERT_TRUE(lines) << "the download stayed open after the dialog\n" << log_text();
        const auto decided = events_named(*lines, "download");
        ASSERT_EQ(decided.size(), 1U);
        // The fallback is the opposite of what the round expects. When saving, a missing "cancel"
        // reads as true while false is wanted, so the check fails; the next line does the same for
        // "handled".
        EXPECT_EQ(decided[0].value("cancel", saving), !saving);
        EXPECT_EQ(decided[0].value("handled", !saving), saving);
        if (saving) {
            EXPECT_EQ(path_from_text(decided[0].value("result_file_path", "")), chosen);
        }
        EXPECT_FALSE(::IsWindow(dialog));
    }
}

// The operator closes the window from the taskbar while the dialog waits for an answer.
TEST_F(ManagerWindow, ClosingTheWindowDuringTheSaveDialogCancelsTheDownloadAndExits) {
    ManagerProcess& program = start();
    ASSERT_TRUE(program.wait_until_loaded()) << log_text();
    // Sent and not run, as the step stays open until the dialog has gone. Here it is the closing
    // of the owner window, not a button, that has to end it.
    const int step = program.send({{"do", "download"},
                                   {"uri", "blob:halvorin://app/6f1c2d7e"},
                                   {"result_file_path", "halvorin-config.json"}});
    const HWND dialog = wait_for_save_dialog(program);
    ASSERT_NE(dialog, nullptr) << log_text();
    ::PostMessageW(::GetWindow(dialog, GW_OWNER), WM_CLOSE, 0, 0);

    const auto lines = program.wait_for_step(step);
    ASSERT_TRUE(lines) << "the download stayed open\n" << log_text();
    const auto decided = events_named(*lines, "download");
    ASSERT_EQ(decided.size(), 1U);
    // The download has to be decided before the process ends, and as cancelled, because nobody
    // named a place for the file.
    EXPECT_TRUE(decided[0].value("cancel", false));
    EXPECT_EQ(program.wait_for_exit(), std::optional<DWORD>(0)) << log_text();
}

// The dialog's visible edit controls, the file name field among them.
std::vector<HWND> edit_fields(HWND dialog) {
    std::vector<HWND> found;
    ::EnumChildWindows(
        dialog,
        [](HWND control, LPARAM context) -> BOOL {
            // Hidden edit controls are left out because the caller writes into the first field of
            // the result, which has to be one that the operator could use.
            if (::IsWindowVisible(control) && testing::class_name(control) == L"Edit") {
                reinterpret_cast<std::vector<HWND>*>(context)->push_back(control);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

TEST_F(ManagerWindow, TheClientChooserOpensOverTheWindowAndAnswersThePageUnderItsCall) {
    ManagerProcess& program = start();
    ASSERT_TRUE(program.wait_until_loaded()) << log_text();
    const fs::path chosen = folder.path() / "내 클라이언트.exe";
    // The open dialog needs a real file to accept, so the fake client is copied to the chosen
    // path. The Korean name takes the path through every conversion between the page, the shell
    // and the dialog.
    fs::copy_file(beside_this_program(L"halvorin_fake_client.exe"), chosen);
    const std::wstring title = L"Halvorin 실행 파일 선택";

    for (const bool choosing : {false, true}) {
        SCOPED_TRACE(choosing ? "chosen" : "cancelled");
        // Marks where this round begins in the log. Without it the second round would find the
        // reply of the first, which has the same id 5, and take it for its own.
        const std::size_t from = program.log().size();
        program.send(message_step({{"id", 5},
                                   {"command", "choose_rustdesk_path"},
                                   {"args", {{"current", path_to_text(chosen)}}}}));
        std::vector<HWND> dialogs;
        ASSERT_TRUE(testing::wait_until([&] {
            dialogs = testing::windows_of(program.pid(), [&](HWND window) {
                return ::IsWindowVisible(window) && testing::window_text(window) == title;
            });
            return !dialogs.empty();
        })) << "no open dialog titled for the client\n"
            << log_text();
        ASSERT_EQ(dialogs.size(), 1U);
        EXPECT_EQ(testing::window_text(::GetWindow(dialogs[0], GW_OWNER)), L"Halvorin Manager")
            << "the dialog belongs to the window";
        // The log is read while the dialog is known to be open, and just the lines since the mark
        // are searched for a reply.
        const std::vector<json> lines = program.log();
        EXPECT_TRUE(events_named({lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()},
                                 "post_message")
                        .empty())
            << "nothing is answered while the operator chooses";

        if (choosing) {
            std::vector<HWND> fields;
            // The dialog can show before its controls exist, so the fields are polled for. The
            // assertion also guards the use of the first one below.
            ASSERT_TRUE(testing::wait_until([&] {
                fields = edit_fields(dialogs[0]);
                return !fields.empty();
            }));
            ::SendMessageW(fields[0], WM_SETTEXT, 0,
                           reinterpret_cast<LPARAM>(chosen.native().c_str()));
            press(dialogs[0], IDOK);
        } else {
            press(dialogs[0], IDCANCEL);
        }
        // Waits from the mark and not from the present end of the log, so a reply that came right
        // after the button press is not missed.
        const auto posted = program.wait_for_event("post_message", from);
        ASSERT_TRUE(posted) << "no answer after the dialog\n" << log_text();
        const json reply = json::parse(posted->at("json").get<std::string>());
        // Cancelling is a normal answer: the call resolves with null and carries no error.
        // Choosing gives the path in the same text form that the page sends.
        EXPECT_EQ(reply,
                  json({{"id", 5}, {"ok", choosing ? json(path_to_text(chosen)) : json(nullptr)}}));
        // The reply may be posted a moment before the dialog's window is gone, so its end is
        // waited for.
        EXPECT_TRUE(testing::wait_until([&] { return !::IsWindow(dialogs[0]); }));
    }
}

// The labels of the dialog's list of file types, in order.
std::vector<std::wstring> file_type_labels(HWND dialog) {
    std::vector<std::wstring> labels;
    ::EnumChildWindows(
        dialog,
        [](HWND control, LPARAM context) -> BOOL {
            auto& found = *reinterpret_cast<std::vector<std::wstring>*>(context);
            // Once a list has been found, the remaining controls are passed over, so the first box
            // that holds file types wins. Hidden boxes don't count.
            if (!found.empty() || testing::class_name(control) != L"ComboBox" ||
                !::IsWindowVisible(control)) {
                return TRUE;
            }
            // Gathered apart and moved to the result only when the first entry looks like a type,
            // such as "CSV 파일 (*.csv)". An unrelated box thus leaves the result empty and the
            // search goes on.
            std::vector<std::wstring> entries;
            const LRESULT count = ::SendMessageW(control, CB_GETCOUNT, 0, 0);
            for (LRESULT i = 0; i < count; ++i) {
                wchar_t entry[512] = {};
                ::SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(i),
                               reinterpret_cast<LPARAM>(entry));
                entries.emplace_back(entry);
            }
            // The file name's own box, where the dialog has one, lists no types.
            if (!entries.empty() && entries[0].find(L"(*.") != std::wstring::npos) {
                found = std::move(entries);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&labels));
    return labels;
}

// Matches the whole title and looks only at windows that are showing, so a dialog that is still
// being built is not returned too early.
std::vector<HWND> visible_windows_titled(DWORD pid, const std::wstring& title) {
    return testing::windows_of(pid, [&](HWND window) {
        return ::IsWindowVisible(window) && testing::window_text(window) == title;
    });
}

TEST_F(ManagerWindow, TheImportAndCsvExportChoosersOfferTheirTypesAndTheExportAsksBeforeReplacing) {
    ManagerProcess& program = start();
    ASSERT_TRUE(program.wait_until_loaded()) << log_text();
    // This file is not created. It stands for the place of the last export, of which the dialog
    // should take the folder but not the name.
    const fs::path earlier = folder.path() / "지난 목록.csv";
    const fs::path offered = folder.path() / "halvorin-pcs.csv";
    // The offered file must already exist, or the dialog would have nothing to replace and would
    // not ask.
    testing::write_text(offered, "name,id\r\n");

    // The import: an open dialog with both kinds first, then each; cancelled.
    std::size_t from = program.log().size();
    program.send(
        message_step({{"id", 7}, {"command", "choose_import_path"}, {"args", json::object()}}));
    std::vector<HWND> dialogs;
    ASSERT_TRUE(testing::wait_until([&] {
        dialogs = visible_windows_titled(program.pid(), L"가져올 파일 선택");
        return dialogs.size() == 1;
    })) << "no open dialog titled for the import\n"
        << log_text();
    EXPECT_EQ(testing::window_text(::GetWindow(dialogs[0], GW_OWNER)), L"Halvorin Manager");
    std::vector<std::wstring> types;
    // The result of the wait is left aside because the comparison below reports it better: after a
    // timeout the list is empty and the message shows the labels that were expected.
    testing::wait_until([&] { return !(types = file_type_labels(dialogs[0])).empty(); });
    EXPECT_EQ(types, (std::vector<std::wstring>{L"목록 파일 (*.json, *.csv)", L"JSON 파일 (*.json)",
                                                L"CSV 파일 (*.csv)"}));
    press(dialogs[0], IDCANCEL);
    auto posted = program.wait_for_event("post_message", from);
    ASSERT_TRUE(posted) << log_text();
    EXPECT_EQ(json::parse(posted->at("json").get<std::string>()),
              json({{"id", 7}, {"ok", nullptr}}));

    // The export: a save dialog in the folder of the last one, offering the name; the file
    // there is replaced only once the operator says so.
    from = program.log().size();
    // Taken after the mark was moved. With the old mark, the wait below would return the import's
    // reply, id 7, at once.
    program.send(message_step({{"id", 8},
                               {"command", "choose_csv_export_path"},
                               {"args", {{"current", path_to_text(earlier)}}}}));
    ASSERT_TRUE(testing::wait_until([&] {
        dialogs = visible_windows_titled(program.pid(), L"CSV로 내보내기");
        return dialogs.size() == 1;
    })) << "no save dialog titled for the export\n"
        << log_text();
    EXPECT_TRUE(testing::wait_until([&] {
        return control_holding(dialogs[0], L"halvorin-pcs.csv");
    })) << "the dialog does not offer the name";
    testing::wait_until([&] { return !(types = file_type_labels(dialogs[0])).empty(); });
    EXPECT_EQ(types, std::vector<std::wstring>{L"CSV 파일 (*.csv)"});
    press(dialogs[0], IDOK);
    std::vector<HWND> questions;
    ASSERT_TRUE(testing::wait_until([&] {
        // The question has no title that the test relies on; it is known as a visible dialog owned
        // by the save dialog itself.
        questions = testing::windows_of(program.pid(), [&](HWND window) {
            return ::IsWindowVisible(window) && window != dialogs[0] &&
                   testing::class_name(window) == dialog_class &&
                   ::GetWindow(window, GW_OWNER) == dialogs[0];
        });
        return !questions.empty();
    })) << "no question before the file is replaced\n"
        << log_text();
    const std::vector<json> lines = program.log();
    EXPECT_TRUE(events_named({lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()},
                             "post_message")
                    .empty())
        << "nothing is answered while the question is open";
    // Until this button is pressed the export has no answer, which the check above has just
    // confirmed.
    press(questions[0], IDYES);
    posted = program.wait_for_event("post_message", from);
    ASSERT_TRUE(posted) << log_text();
    const json reply = json::parse(posted->at("json").get<std::string>());
    EXPECT_EQ(reply.at("id"), 8);
    // The reply names the offered file in the folder of the earlier one, which proves that the
    // folder was taken from "current" and the name was not.
    EXPECT_EQ(path_from_text(reply.at("ok").get<std::string>()), offered) << reply;
}

TEST_F(ManagerWindow, TurnsTheBrowsersOwnToolsKeysAndMenuOffBeforeThePageLoads) {
    ManagerProcess& program = start();
    ASSERT_TRUE(program.wait_until_loaded()) << log_text();
    const std::vector<json> log = program.log();
    // A setting that is set twice keeps its last value here. The comparison covers the whole map,
    // so switching off anything beyond these four fails as well.
    std::map<std::string, bool> set;
    for (const json& setting : events_named(log, "setting")) {
        set[setting.at("name").get<std::string>()] = setting.at("value").get<bool>();
    }
    EXPECT_EQ(set, (std::map<std::string, bool>{{"AreBrowserAcceleratorKeysEnabled", false},
                                                {"AreDefaultContextMenusEnabled", false},
                                                {"AreDevToolsEnabled", false},
                                                {"IsStatusBarEnabled", false}}))
        << "the page's alerts and confirmations stay, and so does zoom";
    // The position is that of the first setting event, and it has to come before the page is asked
    // for.
    EXPECT_LT(index_of(log, "setting"), index_of(log, "navigate"));
    EXPECT_TRUE(events_named(log, "no_interface").empty()) << log_text();
}

// Adds a running session to the fixture, because the program treats closing differently while one
// is running. The list of clients that it fills is ended by the base class.
class ManagerWindowWithASession : public ManagerWindow {
  protected:
    // Starts the program with the fake client as its client and one session running.
    ManagerProcess& start_with_a_session() {
        ManagerProcess& program = start();
        EXPECT_TRUE(program.wait_until_loaded()) << log_text();
        const std::string client = path_to_text(beside_this_program(L"halvorin_fake_client.exe"));
        // The path comes first, so that the fake client is already the program to run when the
        // connection is started. The steps use expectations, as the function returns a reference.
        const auto set_path = program.run(message_step(
            {{"id", 1}, {"command", "set_rustdesk_path"}, {"args", {{"path", client}}}}));
        EXPECT_TRUE(set_path) << log_text();
        // An empty list stands in for a step that gave no lines, so the comparison fails cleanly
        // and the optional is not read without a value.
        EXPECT_EQ(replies(set_path.value_or(std::vector<json>{})),
                  std::vector<json>{json({{"id", 1}, {"ok", nullptr}})});

        // The id is typed with spaces, as an operator may write it. The closing test then expects
        // the client to receive "123456789".
        const auto added = program.run(message_step({{"id", 2},
                                                     {"command", "add_connection"},
                                                     {"args",
                                                      {{"name", "사무실"},
                                                       {"rustdeskId", "123 456 789"},
                                                       {"password", nullptr},
                                                       {"autoConnect", false}}}}));
        const auto added_replies = replies(added.value_or(std::vector<json>{}));
        EXPECT_EQ(added_replies.size(), 1U) << log_text();
        // The shell makes up the id of the new connection, so it is taken from the reply and used
        // to start the session. If there was no reply it stays empty.
        const std::string id =
            added_replies.empty() ? "" : added_replies[0].at("ok").at("id").get<std::string>();

        const auto started = program.run(
            message_step({{"id", 3}, {"command", "start_connection"}, {"args", {{"id", id}}}}));
        const auto started_replies = replies(started.value_or(std::vector<json>{}));
        EXPECT_EQ(started_replies.size(), 1U) << log_text();
        // Two waits are needed. The process can be listed before it has written its arguments, and
        // tests read the first line of its log without checking that there is one.
        EXPECT_TRUE(testing::wait_until([&] {
            clients = testing::children_named(program.pid(), L"halvorin_fake_client.exe");
            return !clients.empty();
        }));
        EXPECT_TRUE(testing::wait_until([&] { return !testing::lines_of(client_log).empty(); }));
        return program;
    }
    // Uses the last report of the step, and a step without any report counts as a window that does
    // not show.
    static bool window_shows(const std::vector<json>& lines) {
        const auto facts = events_named(lines, "window");
        return !facts.empty() && facts.back().value("visible", false);
    }
};

TEST_F(ManagerWindowWithASession, ClosingTheWindowStopsTheClientsItStartedAndExitsCleanly) {
    ManagerProcess& program = start_with_a_session();
    ASSERT_EQ(clients.size(), 1U);
    // The client logs its arguments as a JSON array, and the second entry is the id without the
    // spaces it was entered with.
    EXPECT_EQ(json::parse(testing::lines_of(client_log)[0]).at(1), "123456789");
    ASSERT_FALSE(testing::has_ended(clients[0]));

    // A page that does not take the question (here: it answers null) lets the window close.
    const auto closed = program.run({{"do", "close"}});
    ASSERT_TRUE(closed) << log_text();
    EXPECT_EQ(program.wait_for_exit(), std::optional<DWORD>(0)) << log_text();
    EXPECT_TRUE(testing::wait_until([&] { return testing::has_ended(clients[0]); }))
        << "the client outlived the window";
    // The controller has to be closed once, no more and no less; an exit code of 0 alone would not
    // show that.
    EXPECT_EQ(events_named(program.log(), "controller_closed").size(), 1U) << log_text();
}

TEST_F(ManagerWindowWithASession, WhileSessionsRunTheCloseAsksThePageAndItsAnswerClosesTheWindow) {
    ManagerProcess& program = start_with_a_session();
    ASSERT_EQ(clients.size(), 1U);
    ASSERT_TRUE(program.run({{"do", "script_answer"}, {"json", "true"}}));

    const auto asked = program.run({{"do", "close"}});
    ASSERT_TRUE(asked) << log_text();
    const auto shown = program.run({{"do", "window"}});
    ASSERT_TRUE(shown) << log_text();
    EXPECT_TRUE(window_shows(*shown)) << "the window closed without asking";
    const auto scripts = events_named(program.log(), "execute_script");
    ASSERT_EQ(scripts.size(), 1U) << log_text();
    // The number in the call is 1, with one session running.
    EXPECT_NE(scripts[0].value("text", "").find("window.__askClose(1)"), std::string::npos)
        << scripts[0];
    EXPECT_FALSE(testing::has_ended(clients[0]));

    // The operator's "닫기".
    const auto answered = program.run(
        message_step({{"id", 9}, {"command", "close_window"}, {"args", json::object()}}));
    ASSERT_TRUE(answered) << log_text();
    // Comparing the whole list demands exactly one reply, and it must be among the lines of this
    // step, although the same command ends the program.
    EXPECT_EQ(replies(*answered), std::vector<json>{json({{"id", 9}, {"ok", nullptr}})})
        << "the reply goes out before the window ends";
    EXPECT_EQ(program.wait_for_exit(), std::optional<DWORD>(0)) << log_text();
    EXPECT_TRUE(testing::wait_until([&] { return testing::has_ended(clients[0]); }))
        << "the client outlived the window";
    // The count is taken over the whole run: the script from the first close is the only one, so
    // close_window must not put the question again.
    EXPECT_EQ(events_named(program.log(), "execute_script").size(), 1U)
        << "closing through the answer asks nothing more";
}

// The one message box that the program shows instead of its window, checked and closed; false
// when there was none.
bool close_the_refusal(const ManagerProcess& program) {
    std::vector<HWND> boxes;
    testing::wait_until([&] {
        // Any visible standard dialog of the process counts, whatever its title, so a second one
        // is noticed too. A timeout leaves the list empty and is reported as 0 message boxes.
        boxes = testing::windows_of(program.pid(), [](HWND window) {
            return ::IsWindowVisible(window) && testing::class_name(window) == dialog_class;
        });
        return !boxes.empty();
    });
    if (boxes.size() != 1) {
        ADD_FAILURE() << boxes.size() << " message boxes";
        return false;
    }
    const HWND box = boxes[0];
    EXPECT_EQ(testing::window_text(box), L"Halvorin Manager");
    // The title is in Latin letters, so the Korean has to be found in the box's own controls.
    EXPECT_TRUE(has_hangul(testing::control_texts(box))) << "the operator reads Korean";
    // The message alone: no window of the program's own stays behind it.
    EXPECT_TRUE(testing::windows_of(program.pid(), [&](HWND window) {
                    return window != box && ::IsWindowVisible(window);
                }).empty());
    press(box, IDOK);
    return true;
}

TEST_F(ManagerWindow, WithoutARuntimeItSaysSoInKoreanAndExitsWith101) {
    const wchar_t* registration =
        L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    // A registered runtime would be found and started, and no refusal would appear. The machine's
    // and the user's keys are both tried, in the 32-bit view of the registry, and neither may
    // open.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY key = nullptr;
        ASSERT_NE(::RegOpenKeyExW(root, registration, 0, KEY_READ | KEY_WOW64_32KEY, &key),
                  ERROR_SUCCESS)
            << "this prefix has a WebView2 runtime registered";
    }
    ManagerProcess& program = start(Runtime::None);
    ASSERT_TRUE(close_the_refusal(program));
    // The refusal ends the program with 101 after the box is closed, which sets it apart from a
    // normal close with 0.
    EXPECT_EQ(program.wait_for_exit(), std::optional<DWORD>(101));
}

TEST_F(ManagerWindow, ARuntimeThatFailsToStartIsReportedTheSameWay) {
    for (const wchar_t* refusal : {L"start", L"environment", L"controller"}) {
        SCOPED_TRACE(narrow(refusal));
        ManagerProcess& program =
            start(Runtime::StandIn, {{L"HALVORIN_WEBVIEW2_STANDIN_REFUSE", refusal}});
        ASSERT_TRUE(close_the_refusal(program)) << log_text();
        EXPECT_EQ(program.wait_for_exit(), std::optional<DWORD>(101));
    }
}

} // namespace
} // namespace halvorin
