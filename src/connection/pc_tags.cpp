#include "connection/pc_tags.h"

#include "connection/client_settings_text.h"
#include "platform/unicode_text.h"

#include <algorithm>
#include <optional>

namespace halvorin {

namespace {

std::size_t code_points(std::string_view utf8) {
    return static_cast<std::size_t>(
        std::ranges::count_if(utf8, [](unsigned char c) { return (c & 0xC0U) != 0x80U; }));
}

// The tag in the record's form, or why it cannot be one.
Result<std::string> one_tag(std::string_view given) {
    auto normal = nfc_normalized(trim_white_space(given));
    if (!normal) {
        return fail("태그가 UTF-8 글자가 아닙니다");
    }
    const std::string_view tag = trim_white_space(*normal);
    if (tag.empty()) {
        return fail("빈 태그는 붙일 수 없습니다");
    }
    if (code_points(tag) > most_tag_characters) {
        return fail("태그는 " + std::to_string(most_tag_characters) +
                    "자까지입니다: " + std::string(tag));
    }
    if (std::ranges::any_of(tag, [](unsigned char c) { return c < 0x20 || c == 0x7F; })) {
        return fail("태그에 쓸 수 없는 글자가 있습니다: " + std::string(tag));
    }
    return std::string(tag);
}

bool holds(const std::vector<std::string>& tags, std::string_view tag) {
    const std::string folded = case_folded(tag);
    return std::ranges::any_of(
        tags, [&](const std::string& held) { return case_folded(held) == folded; });
}

} // namespace

bool same_tag(std::string_view left, std::string_view right) {
    return case_folded(left) == case_folded(right);
}

Result<std::vector<std::string>> checked_tags(const std::vector<std::string>& given) {
    std::vector<std::string> tags;
    for (const std::string& text : given) {
        auto tag = one_tag(text);
        if (!tag) {
            return fail(tag.error());
        }
        if (!holds(tags, *tag)) {
            tags.push_back(std::move(*tag));
        }
    }
    if (tags.size() > most_tags_per_pc) {
        return fail("태그는 PC마다 " + std::to_string(most_tags_per_pc) + "개까지입니다");
    }
    return tags;
}

std::vector<std::string> cleaned_tags(const std::vector<std::string>& given) {
    std::vector<std::string> tags;
    for (const std::string& text : given) {
        auto tag = one_tag(text);
        if (tag && !holds(tags, *tag) && tags.size() < most_tags_per_pc) {
            tags.push_back(std::move(*tag));
        }
    }
    return tags;
}

Result<std::vector<std::string>> tags_with(const std::vector<std::string>& tags,
                                           const std::vector<std::string>& added) {
    std::vector<std::string> combined = tags;
    combined.insert(combined.end(), added.begin(), added.end());
    return checked_tags(combined);
}

std::vector<std::string> tags_without(const std::vector<std::string>& tags,
                                      const std::vector<std::string>& removed) {
    std::vector<std::string> kept;
    for (const std::string& tag : tags) {
        if (!std::ranges::any_of(removed,
                                 [&](const std::string& gone) { return same_tag(tag, gone); })) {
            kept.push_back(tag);
        }
    }
    return kept;
}

} // namespace halvorin
