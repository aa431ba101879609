#include "connection/pc_tags.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace halvorin {
namespace {

using Tags = std::vector<std::string>;

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

Tags numbered(int count) {
    Tags tags;
    for (int i = 1; i <= count; ++i) {
        tags.push_back("t" + std::to_string(i));
    }
    return tags;
}

TEST(PcTags, TheRulesOfATag) {
    const struct {
        const char* what;
        Tags given;
        Tags kept;         // when accepted
        std::string error; // part of the refusal, when refused
    } cases[] = {
        {"trimmed, order kept", {"  본사 ", "\t3층\u3000"}, {"본사", "3층"}, ""},
        {"NFC: decomposed Hangul and accents are composed",
         {"\u1112\u1161\u11AB", "e\u0301cole"},
         {"\uD55C", "\u00E9cole"},
         ""},
        {"a repeat ignoring case is dropped, the first spelling kept",
         {"Seoul", "SEOUL", "seoul ", "Äb", "äB"},
         {"Seoul", "Äb"},
         ""},
        {"one composed and one decomposed are one tag", {"\u00E9", "e\u0301"}, {"\u00E9"}, ""},
        {"40 characters of Hangul", {repeated("가", 40)}, {repeated("가", 40)}, ""},
        {"20 tags", numbered(20), numbered(20), ""},
        {"20 tags and repeats of them",
         [] {
             Tags tags = numbered(20);
             tags.push_back("T1");
             return tags;
         }(),
         numbered(20), ""},
        {"41 characters", {repeated("가", 41)}, {}, "40자까지"},
        {"21 tags", numbered(21), {}, "20개까지"},
        {"an empty tag", {"a", "   "}, {}, "빈 태그"},
        {"a control character", {"a\nb"}, {}, "쓸 수 없는 글자"},
        {"not UTF-8", {"\xC0\xAF"}, {}, "UTF-8"},
    };
    for (const auto& c : cases) {
        const auto checked = checked_tags(c.given);
        if (c.error.empty()) {
            ASSERT_TRUE(checked) << c.what << ": " << checked.error();
            EXPECT_EQ(*checked, c.kept) << c.what;
        } else {
            ASSERT_FALSE(checked) << c.what;
            EXPECT_NE(checked.error().find(c.error), std::string::npos)
                << c.what << ": " << checked.error();
        }
    }
}

TEST(PcTags, TagsFromFilesKeepWhatCanBeATag) {
    Tags given{"", "ok", "OK", repeated("x", 41), "\u1112\u1161\u11AB"};
    const Tags many = numbered(25);
    given.insert(given.end(), many.begin(), many.end());
    const Tags cleaned = cleaned_tags(given);
    ASSERT_EQ(cleaned.size(), 20U);
    EXPECT_EQ(Tags(cleaned.begin(), cleaned.begin() + 3), (Tags{"ok", "\uD55C", "t1"}));
}

TEST(PcTags, AddingAndRemovingIgnoreCase) {
    const auto added = tags_with({"본사", "Till"}, {"till", "창고"});
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(*added, (Tags{"본사", "Till", "창고"}));
    EXPECT_FALSE(tags_with(numbered(20), {"new"}));
    EXPECT_EQ(tags_without({"본사", "Till", "창고"}, {"TILL", "없음"}), (Tags{"본사", "창고"}));
}

} // namespace
} // namespace halvorin
