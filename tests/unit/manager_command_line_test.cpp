/*
 * Checks which arguments of the manager are answered without opening its window. An empty result
 * means the window comes next, while a filled one holds an exit status and the text for output and
 * errors. Accepted flags give status 0 and empty errors; refused ones give status 2 and empty
 * output.
 */
#include "lib/manager_command_line.h"
#include "program_version.h"

#include <gtest/gtest.h>

namespace halvorin {
namespace {

TEST(ManagerCommandLine, OpensTheWindowUnlessAskedForHelpOrVersion) {
    EXPECT_FALSE(answer_without_window({"halvorin-manager"}));
    EXPECT_FALSE(answer_without_window({"halvorin-manager", "--automation"}));

    const auto version = answer_without_window({"halvorin-manager", "--version"});
    ASSERT_TRUE(version);
    EXPECT_EQ(version->status, 0);
    EXPECT_EQ(version->output, std::string("halvorin-manager ") + program_version + "\n");
    EXPECT_EQ(version->errors, "");

    for (const char* flag : {"--help", "-h"}) {
        const auto help = answer_without_window({"halvorin-manager", flag});
        ASSERT_TRUE(help) << flag;
        EXPECT_EQ(help->status, 0);
        EXPECT_NE(help->output.find("halvorin-manager --version"), std::string::npos);
        EXPECT_EQ(help->errors, "");
    }
}

TEST(ManagerCommandLine, RefusesAnythingElseWithTheUsage) {
    struct Case {
        std::vector<std::string> arguments;
        std::string first_line;
    };
    // Every flag in the last two rows is accepted alone, so these rows pin the limit of one
    // argument after the program name.
    const Case cases[] = {
        {{"halvorin-manager", "--verbose"}, "halvorin-manager: unknown argument --verbose"},
        {{"halvorin-manager", "list.json"}, "halvorin-manager: unknown argument list.json"},
        {{"halvorin-manager", "--version", "--help"}, "halvorin-manager: too many arguments"},
        {{"halvorin-manager", "--automation", "--automation"},
         "halvorin-manager: too many arguments"},
    };
    for (const Case& c : cases) {
        const auto answer = answer_without_window(c.arguments);
        ASSERT_TRUE(answer) << c.first_line;
        EXPECT_EQ(answer->status, 2);
        EXPECT_EQ(answer->output, "");
        // Only the text before the first newline must match exactly, so the wording of the usage
        // below it stays free.
        EXPECT_EQ(answer->errors.substr(0, answer->errors.find('\n')), c.first_line);
        EXPECT_NE(answer->errors.find("usage:"), std::string::npos);
    }
}

} // namespace
} // namespace halvorin
