// The rules of a PC's tags as the service checks them in a push, and their merge tag by tag.
#include "domain/connection_lists.h"
#include "domain/tags.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace halvorin::account {
namespace {

// Gives distinct tags, t0, t1, t2 and so on, so that the cases of twenty and twenty-one meet only
// the limit on the count and not the rule against repeats.
std::vector<std::string> repeated(const std::string& stem, std::size_t count) {
    std::vector<std::string> tags;
    for (std::size_t index = 0; index < count; ++index) {
        tags.push_back(stem + std::to_string(index));
    }
    return tags;
}

// Takes a string and not a char because one character may be several bytes: "가" is three in UTF-8,
// so forty of them make 120 bytes. The case of forty passes only if the limit counts characters.
std::string characters(const std::string& one, std::size_t count) {
    std::string text;
    for (std::size_t index = 0; index < count; ++index) {
        text += one;
    }
    return text;
}

TEST(TagRules, APushIsRefusedForATagOutOfTheRecordsForm) {
    const struct {
        const char* what;
        std::vector<std::string> tags;
        // The failure text, or empty when the list is taken.
        std::string problem;
    } cases[] = {
        {"none", {}, ""},
        {"twenty", repeated("t", 20), ""},
        {"twenty-one", repeated("t", 21),
         "'connections[0].tags' 항목에는 태그를 20개까지 붙일 수 있습니다"},
        {"forty characters", {"a", characters("가", 40)}, ""},
        {"forty-one characters",
         {"a", characters("가", 41)},
         "'connections[0].tags[1]' 항목은 40자 이하여야 합니다"},
        {"an empty tag", {"a", ""}, "'connections[0].tags[1]' 항목은 빈 태그입니다"},
        {"a blank in front", {" a"}, "'connections[0].tags[0]' 항목의 앞이나 뒤에 공백이 있습니다"},
        {"an ideographic space behind",
         {"매장\u3000"},
         "'connections[0].tags[0]' 항목의 앞이나 뒤에 공백이 있습니다"},
        {"blanks inside", {"본사 3층"}, ""},
        {"a tab inside",
         {"a\tb"},
         "'connections[0].tags[0]' 항목에 태그에 쓸 수 없는 제어 문자가 있습니다"},
        {"a NUL inside",
         {std::string("a\0b", 3)},
         "'connections[0].tags[0]' 항목에 태그에 쓸 수 없는 제어 문자가 있습니다"},
        {"one twice in another case",
         {"Shop", "b", "sHOP"},
         "'connections[0].tags[2]' 항목은 같은 PC의 앞선 태그와 같습니다(대소문자 무시)"},
        // Case beyond ASCII is the program's to fold, and it sends no such pair.
        {"letters beyond ASCII in two cases", {"Äpfel", "äpfel"}, ""},
    };
    for (const auto& c : cases) {
        // The list holds one connection, so every expected text names connections[0]; the index
        // after tags is the zero-based place of the offending tag. Of a repeated pair the later
        // one is named: Shop, b, sHOP fails at tags[2].
        const auto checked =
            check_list({Connection{"a", "PC", "1", std::nullopt, false, c.tags}}, ListLimits{});
        if (c.problem.empty()) {
            // The text after << is evaluated only when the expectation fails, so problem() is read
            // only from a refused list.
            EXPECT_TRUE(checked.ok()) << c.what << ": " << checked.problem().text;
        } else {
            // Ends the test if the list was taken, because the next line reads problem().
            ASSERT_FALSE(checked.ok()) << c.what;
            EXPECT_EQ(checked.problem().text, c.problem) << c.what;
        }
    }
}

// Lets the cases be written with a visible bar where merged_tags expects the control character
// 0x1F between tags.
std::string joined(std::string text) {
    std::replace(text.begin(), text.end(), '|', '\x1F');
    return text;
}

// In the second case the account has a, b, d, the base a, b and the push b. The machine dropped a,
// which its base had, so a goes; d is in neither base nor push, so it stays: b, d.
TEST(TagRules, AMachinesChangesSinceItsBaseApplyTagByTag) {
    const struct {
        const char* what;
        const char* account;
        const char* base;
        const char* pushed;
        const char* merged;
    } cases[] = {
        {"an addition goes at the end", "a|b", "a|b", "a|c|b", "a|b|c"},
        {"a removal keeps another machine's addition", "a|b|d", "a|b", "b", "b|d"},
        {"a tag left as it was stays removed by another", "b", "a|b", "a|b", "b"},
        {"a tag added again after another removed it comes back", "b", "b", "a|b", "b|a"},
        {"a respelling", "shop|b", "shop|b", "b|Shop", "Shop|b"},
        {"a respelling of a tag another removed", "b", "shop|b", "Shop|b", "b|Shop"},
        {"the machine's spelling of a tag it adds", "SHOP", "", "shop", "shop"},
        {"the account's spelling of a tag left as it was", "SHOP", "shop", "shop", "SHOP"},
        {"removed in another spelling than the account's", "SHOP|b", "shop|b", "b", "b"},
        {"the first machine's tags of a PC", "", "", "a|b", "a|b"},
        {"additions past the cap are left out", "a|b|c", "a", "a|d", "a|b|c"},
        {"a removal makes room", "a|b|c", "a|b", "a|d|e", "a|c|d"},
    };
    for (const auto& c : cases) {
        // The cap is 3 here, to keep the cases short. Removals count before additions: a, b, c
        // loses b, takes d as its third tag and leaves e out.
        EXPECT_EQ(merged_tags(joined(c.account), joined(c.base), joined(c.pushed), 3),
                  joined(c.merged))
            << c.what;
    }
}

TEST(TagRules, TagsTravelAsOneTextAndBack) {
    for (const std::vector<std::string>& tags :
         {std::vector<std::string>{}, std::vector<std::string>{"매장"},
          std::vector<std::string>{"a b", "\"c\"", "가나다"}}) {
        // The order must survive as well as the spelling, and an empty list must come back empty,
        // not as one empty tag.
        EXPECT_EQ(tags_of_text(tags_text(tags)), tags);
    }
}

} // namespace
} // namespace halvorin::account
