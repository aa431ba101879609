#include "connection/connection_manager.h"
#include "connection/program_settings.h"
#include "platform/client_places.h"
#include "platform/files.h"
#include "support/captured_errors.h"
#include "support/test_environment.h"

#include <functional>
#include <gtest/gtest.h>

namespace halvorin {
namespace {

namespace fs = std::filesystem;
using testing::CapturedErrors;
using testing::read_text;
using testing::TestEnvironment;
using testing::write_program;
using testing::write_text;

fs::path settings_file(const TestEnvironment& env) {
    // Not created here, so a test can also check that no settings file has appeared.
    return env.app_folder() / "settings.json";
}

TEST(ProgramSettings, ReadsAnObjectOfSettingsAndSkipsWhatItDoesNotKnow) {
    // A missing key and null both give no path. A byte-order mark in front is accepted, and
    // unknown keys are skipped with everything inside them: the nested rustdesk_path holding 2 is
    // neither used nor refused.
    const struct {
        const char* text;
        std::optional<std::string> path;
    } cases[] = {
        {"{}", std::nullopt},
        {" {\n  \"rustdesk_path\": \"/opt/a b/rustdesk\"\n}\n", "/opt/a b/rustdesk"},
        {"\xEF\xBB\xBF{\"rustdesk_path\":\"C:\\\\클라이언트\\\\Halvorin.exe\"}",
         "C:\\클라이언트\\Halvorin.exe"},
        {R"({"rustdesk_path": null})", std::nullopt},
        {R"({"later": [1, {"rustdesk_path": 2}], "rustdesk_path": "x", "also": null})", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decode_settings(c.text);
        // Has to stop the case here, because the next line reads the decoded value.
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->rustdesk_path, c.path);
    }
}

TEST(ProgramSettings, RefusesAnythingElseSayingWhere) {
    // Lines and columns count from 1. In the integer case the 5 is the 19th character. Text that
    // ends too early is reported one past its end, so the 21 characters of the unclosed object
    // give column 22.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 1"},
        {"[]", "invalid type: sequence, expected an object of settings at line 1 column 1"},
        {R"({"rustdesk_path": 5})",
         "invalid type: integer `5`, expected a string or null at line 1 column 19"},
        {"{\"rustdesk_path\": \"a\",\n \"rustdesk_path\": \"b\"}",
         "duplicate field `rustdesk_path` at line 2 column 17"},
        {R"({"rustdesk_path": "a"} x)", "trailing characters at line 1 column 24"},
        {R"({"rustdesk_path": "a")", "EOF while parsing an object at line 1 column 22"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decode_settings(c.text);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), c.error);
    }
}

TEST(ProgramSettings, ANewWindowPerConnectionUnlessTheFileSaysOtherwise) {
    const struct {
        const char* text;
        bool new_window;
    } cases[] = {
        {"{}", true},
        {R"({"rustdesk_path": "/opt/rustdesk"})", true},
        {R"({"new_window_per_connection": false})", false},
        {R"({"new_window_per_connection": true, "rustdesk_path": null})", true},
        {R"({"rustdesk_path": "x", "new_window_per_connection": false, "later": 1})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decode_settings(c.text);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->new_window_per_connection, c.new_window);
    }
    const struct {
        const char* text;
        const char* error;
    } refused[] = {
        {R"({"new_window_per_connection": "N"})",
         "invalid type: string \"N\", expected a boolean at line 1 column 31"},
        {R"({"new_window_per_connection": null})",
         "invalid type: null, expected a boolean at line 1 column 31"},
        {R"({"new_window_per_connection": true, "new_window_per_connection": false})",
         "duplicate field `new_window_per_connection` at line 1 column 64"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        const auto decoded = decode_settings(c.text);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), c.error);
    }
}

TEST(ProgramSettings, WhatIsWrittenReadsBackTheSame) {
    for (const ProgramSettings& settings :
         {ProgramSettings{}, ProgramSettings{"/a \"quoted\"\\path/클라이언트\n"},
          ProgramSettings{std::nullopt, false}, ProgramSettings{"/opt/rustdesk", false}}) {
        const std::string text = encode_settings(settings);
        const auto decoded = decode_settings(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(*decoded, settings) << text;
    }
    EXPECT_EQ(encode_settings({"/opt/rustdesk"}), "{\n  \"rustdesk_path\": \"/opt/rustdesk\"\n}\n");
    // Only a setting turned off is written, so that a file written before it reads the same.
    EXPECT_EQ(encode_settings({}), "{}\n");
    EXPECT_EQ(
        encode_settings({"/opt/rustdesk", false}),
        "{\n  \"rustdesk_path\": \"/opt/rustdesk\",\n  \"new_window_per_connection\": false\n}\n");
}

// A client in Downloads, where the locator finds one when nothing is remembered, and one
// elsewhere for the operator to choose.
struct Machine {
    // Declared first because both paths below are initialised from its root.
    TestEnvironment env;
    fs::path downloaded = env.root.path() / "Downloads" /
                          path_from_text(client_places().download_folder_names.front()) /
                          path_from_text(client_places().file_names.back());
    fs::path chosen = env.root.path() / "클라이언트" / "rustdesk";

    Machine() {
        // Written as programs, since outside Windows a plain text file is refused as a choice.
        write_program(downloaded);
        write_program(chosen);
    }
};

class ClientSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        // These are real places on the computer running the tests, outside the temporary root. A
        // client found there could be picked instead of the downloaded one and upset the expected
        // paths.
        for (const std::string& installed : client_places().install_paths) {
            std::error_code error;
            // With an error code, a place that cannot be examined counts as empty and does not
            // throw.
            if (fs::exists(path_from_text(installed), error)) {
                // Skipping in SetUp also keeps the test body from running.
                GTEST_SKIP() << "a client is installed at " << installed;
            }
        }
    }
};

TEST_F(ClientSettings, TheChosenClientIsUsedAndRememberedForTheNextStart) {
    Machine machine;
    {
        // The inner block ends this manager before the file is read and a second one starts, so
        // the path can only have come from disk.
        ConnectionManager manager(machine.env.environment());
        EXPECT_EQ(manager.rustdesk_path(), path_to_text(machine.downloaded));
        ASSERT_TRUE(manager.choose_rustdesk_path(path_to_text(machine.chosen)));
        EXPECT_EQ(manager.rustdesk_path(), path_to_text(machine.chosen));
        EXPECT_TRUE(manager.rustdesk_path_exists());
    }
    const auto saved = decode_settings(read_text(settings_file(machine.env)));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->rustdesk_path, path_to_text(machine.chosen));

    // Set up ahead of the manager, because problems with the settings are reported while it is
    // being constructed.
    CapturedErrors errors;
    ConnectionManager restarted(machine.env.environment());
    EXPECT_EQ(restarted.rustdesk_path(), path_to_text(machine.chosen));
    EXPECT_EQ(errors.text(), "");
}

TEST_F(ClientSettings, ARememberedClientThatIsGoneIsPassedOverButNotForgotten) {
    Machine machine;
    const std::string remembered = path_to_text(machine.env.root.path() / "gone" / "rustdesk");
    const std::string text = encode_settings({remembered});
    write_text(settings_file(machine.env), text);

    CapturedErrors errors;
    ConnectionManager manager(machine.env.environment());
    EXPECT_EQ(manager.rustdesk_path(), path_to_text(machine.downloaded));
    // The message has to name the missing path, so the operator can see why another client is in
    // use.
    EXPECT_NE(errors.text().find(remembered), std::string::npos) << errors.text();
    // The fallback is not stored as the choice. If the remembered client comes back, say on a
    // drive that was unplugged, a later start can use it again.
    EXPECT_EQ(manager.settings().rustdesk_path, remembered);
    EXPECT_EQ(read_text(settings_file(machine.env)), text);
}

TEST_F(ClientSettings, UnusableSettingsAreReportedLeftOutAndKeptAsideBeforeTheyAreReplaced) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::string kept; // what the kept file holds; empty: a folder
    } cases[] = {
        {"damaged", [](const fs::path& file) { write_text(file, "{\"rustdesk_path\": "); },
         "{\"rustdesk_path\": "},
        {"of another shape", [](const fs::path& file) { write_text(file, "[\"/opt\"]"); },
         "[\"/opt\"]"},
        {"a folder", [](const fs::path& file) { fs::create_directories(file / "inside"); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Machine machine;
        const fs::path file = settings_file(machine.env);
        // Has to come before the manager, which reads the file in its constructor.
        c.make(file);

        CapturedErrors errors;
        ConnectionManager manager(machine.env.environment());
        // take() also empties the capture, so the final check for no errors covers the choice
        // alone.
        EXPECT_TRUE(errors.take().starts_with("cannot read " + path_to_text(file) + ": "));
        EXPECT_EQ(manager.rustdesk_path(), path_to_text(machine.downloaded));
        // In the folder case there is no text to read.
        if (!c.kept.empty()) {
            EXPECT_EQ(read_text(file), c.kept) << "starting does not change the file";
        }

        ASSERT_TRUE(manager.choose_rustdesk_path(path_to_text(machine.chosen)));
        // The ending is the test clock's time, 2024-03-05 14:07:09, written without separators.
        const fs::path kept = machine.env.app_folder() / "settings.json.unreadable-20240305-140709";
        if (c.kept.empty()) {
            // The folder is moved aside together with its contents, not deleted to make room for
            // the file.
            EXPECT_TRUE(fs::is_directory(kept / "inside"));
        } else {
            EXPECT_EQ(read_text(kept), c.kept);
        }
        EXPECT_EQ(decode_settings(read_text(file))->rustdesk_path, path_to_text(machine.chosen));
        EXPECT_EQ(errors.text(), "");
    }
}

TEST_F(ClientSettings, OnlyAFileThatCanBeStartedIsTaken) {
    Machine machine;
    const fs::path folder = machine.env.root.path() / "folder";
    fs::create_directories(folder);
    const fs::path plain = machine.env.root.path() / "plain";
    write_text(plain, "text");
    struct Case {
        std::string path;
        std::string error;
    };
    std::vector<Case> cases = {
        {"", "경로가 비어 있습니다."},
        {path_to_text(machine.env.root.path() / "nowhere"),
         "파일을 찾을 수 없습니다: " + path_to_text(machine.env.root.path() / "nowhere")},
        {path_to_text(folder), "실행 파일이 아닙니다: " + path_to_text(folder)},
    };
#ifndef _WIN32
    // Windows starts any regular file that holds a program.
    cases.push_back({path_to_text(plain), "실행 권한이 없는 파일입니다: " + path_to_text(plain)});
#endif
    // One manager serves all cases, because a refused path must leave it as it was: the downloaded
    // client stays in use and no settings file is made.
    ConnectionManager manager(machine.env.environment());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Result<void> chosen = manager.choose_rustdesk_path(c.path);
        ASSERT_FALSE(chosen);
        EXPECT_EQ(chosen.error(), c.error);
        EXPECT_EQ(manager.rustdesk_path(), path_to_text(machine.downloaded));
        EXPECT_FALSE(fs::exists(settings_file(machine.env)));
    }
}

TEST_F(ClientSettings, AChoiceThatCannotBeSavedServesThisRunAndSaysSo) {
    Machine machine;
    // Started while there is no settings file yet. A folder found at the start would be set aside
    // by the choice, as in the test of unusable settings, and the save would then succeed.
    ConnectionManager manager(machine.env.environment());
    // A folder in the file's place stops every write, even one made as root.
    fs::create_directories(settings_file(machine.env) / "blocker");

    CapturedErrors errors;
    const Result<void> chosen = manager.choose_rustdesk_path(path_to_text(machine.chosen));
    // An error here does not mean that the path was refused: it is in use until the program ends,
    // as the last check shows, and just the saving failed.
    ASSERT_FALSE(chosen);
    EXPECT_TRUE(chosen.error().starts_with("이번 실행에서만 이 경로를 씁니다. 설정을 저장하지 "
                                           "못했습니다: cannot save " +
                                           path_to_text(settings_file(machine.env))))
        << chosen.error();
    // The failure also goes to the error output, besides being returned to the caller.
    EXPECT_NE(errors.text(), "");
    EXPECT_EQ(manager.rustdesk_path(), path_to_text(machine.chosen));
}

TEST_F(ClientSettings, TheWindowSettingIsRememberedBesideTheChosenClient) {
    Machine machine;
    {
        ConnectionManager manager(machine.env.environment());
        EXPECT_TRUE(manager.new_window_per_connection());
        ASSERT_TRUE(manager.choose_rustdesk_path(path_to_text(machine.chosen)));
        ASSERT_TRUE(manager.set_new_window_per_connection(false));
        EXPECT_FALSE(manager.new_window_per_connection());
    }
    const auto saved = decode_settings(read_text(settings_file(machine.env)));
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, (ProgramSettings{path_to_text(machine.chosen), false}));

    ConnectionManager restarted(machine.env.environment());
    EXPECT_FALSE(restarted.new_window_per_connection());
    EXPECT_EQ(restarted.rustdesk_path(), path_to_text(machine.chosen));
    ASSERT_TRUE(restarted.set_new_window_per_connection(true));
    EXPECT_EQ(read_text(settings_file(machine.env)),
              encode_settings({path_to_text(machine.chosen)}));
}

TEST_F(ClientSettings, AWindowSettingThatCannotBeSavedServesThisRunAndSaysSo) {
    Machine machine;
    ConnectionManager manager(machine.env.environment());
    fs::create_directories(settings_file(machine.env) / "blocker");

    CapturedErrors errors;
    const Result<void> set = manager.set_new_window_per_connection(false);
    ASSERT_FALSE(set);
    EXPECT_TRUE(set.error().starts_with("이번 실행에서만 이 설정을 씁니다. 설정을 저장하지 "
                                        "못했습니다: cannot save " +
                                        path_to_text(settings_file(machine.env))))
        << set.error();
    EXPECT_NE(errors.text(), "");
    EXPECT_FALSE(manager.new_window_per_connection());
}

} // namespace
} // namespace halvorin
