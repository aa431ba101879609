/*
 * Checks parse_user_name: one input yields both a trimmed display form and a lower-case key, and
 * names outside the allowed length or characters yield nothing.
 */
#include "domain/user_name.h"

#include <gtest/gtest.h>

namespace {

using halvorin::account::parse_user_name;

TEST(UserName, TrimsKeepsTheCaseForShowAndFoldsItForTheKey) {
    const auto name = parse_user_name(" \tOperator.Kim_2-b \n");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->display, "Operator.Kim_2-b");
    EXPECT_EQ(name->key, "operator.kim_2-b");
}

TEST(UserName, LengthAndCharactersAreChecked) {
    const std::string accepted[] = {"abc", std::string(32, 'z'), "A.B", "...", "1-2"};
    // Length counts after trimming: "  ab  " is six characters long but leaves two, one short of
    // the accepted "abc". 33 letters are one too many.
    const std::string refused[] = {"",          "ab",     "  ab  ",      std::string(33, 'z'),
                                   "kim min",   "김민수", "kim@example", "kim/../x",
                                   "kim\x01xy", "kimé"};
    for (const auto& text : accepted) {
        EXPECT_TRUE(parse_user_name(text)) << text;
    }
    for (const auto& text : refused) {
        EXPECT_FALSE(parse_user_name(text)) << text;
    }
}

} // namespace
