/*
 * Checks the tags of a PC, packs them into one text and merges a machine's tags into the
 * account's. check_tags guards the way in: the packing relies on its refusal of control characters
 * and empty tags, since the separator is itself a control character. merged_tags compares three
 * packed texts by tag_key, so that spelling and identity are told apart. The functions keep no
 * state; the string_views inside the file point into the caller's texts and must not outlive them.
 */
#include "domain/tags.h"

#include "core/texts.h"
#include "core/utf8.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace halvorin::account {

namespace {

constexpr char separator = '\x1F';

// The code points that Unicode gives the White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Of text already known to be UTF-8.
char32_t first_code_point(std::string_view text) {
    // Reads text[0], so the text must not be empty; check_tags refuses empty tags before it gets
    // here.
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte: for a length of 3 it is 0x7F >> 3 = 0x0F.
    // The bytes E3 80 80 give 3, then 0xC0, then 0x3000, the ideographic space.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t at = 1; at < length && at < text.size(); ++at) {
        value = (value << 6) | (static_cast<unsigned char>(text[at]) & 0x3F);
    }
    return value;
}

char32_t last_code_point(std::string_view text) {
    std::size_t start = text.size() - 1;
    // Bytes of the form 10xxxxxx continue a character, so the walk goes back to the byte that
    // starts the last one.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return first_code_point(text.substr(start));
}

// An empty text gives no tags rather than one empty tag, and a separator at the very end adds
// none.
std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> tags;
    while (!text.empty()) {
        const std::size_t end = text.find(separator);
        tags.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return tags;
}

// Each tag by its key, with its spelling.
std::unordered_map<std::string, std::string_view>
by_key(const std::vector<std::string_view>& tags) {
    std::unordered_map<std::string, std::string_view> keyed;
    for (const std::string_view tag : tags) {
        // emplace leaves an existing entry alone, so of two tags with one key the first spelling
        // counts.
        keyed.emplace(tag_key(tag), tag);
    }
    return keyed;
}

char folded(char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// Whether two tags have one key, without making the keys.
bool same_key(std::string_view left, std::string_view right) {
    // The sizes are compared first because std::equal, given only the start of the right side,
    // would otherwise read past its end.
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(),
                      [](char one, char other) { return folded(one) == folded(other); });
}

void append(std::string& text, std::string_view tag) {
    if (!text.empty()) {
        text += separator;
    }
    text += tag;
}

} // namespace

std::string tag_key(std::string_view tag) {
    std::string key(tag);
    std::ranges::transform(key, key.begin(), folded);
    return key;
}

Result<void> check_tags(const std::vector<std::string>& tags,
                        const std::function<std::string()>& field, std::size_t max_tags,
                        std::size_t max_characters) {
    // Comes first, as it bounds the pairwise comparison at the end of the loop.
    if (tags.size() > max_tags) {
        return bad_request(texts::too_many_tags(field(), max_tags));
    }
    for (std::size_t index = 0; index < tags.size(); ++index) {
        const std::string& tag = tags[index];
        const auto name = [&] { return field() + "[" + std::to_string(index) + "]"; };
        if (tag.empty()) {
            return bad_request(texts::tag_empty(name()));
        }
        if (count_characters(tag) > max_characters) {
            return bad_request(texts::field_too_long(name(), max_characters));
        }
        if (std::ranges::any_of(tag, [](char byte) {
                // Where char is signed, bytes from 0x80 up are negative and would pass for control
                // characters without this cast.
                const auto value = static_cast<unsigned char>(byte);
                return value < 0x20 || value == 0x7F;
            })) {
            return bad_request(texts::tag_control_character(name()));
        }
        if (is_white_space(first_code_point(tag)) || is_white_space(last_code_point(tag))) {
            return bad_request(texts::tag_not_trimmed(name()));
        }
        // At most max_tags of them: comparing each with those before costs less than a set.
        for (std::size_t before = 0; before < index; ++before) {
            if (same_key(tags[before], tag)) {
                return bad_request(texts::tag_repeated(name()));
            }
        }
    }
    return Done{};
}

std::string tags_text(const std::vector<std::string>& tags) {
    std::string text;
    for (const std::string& tag : tags) {
        append(text, tag);
    }
    return text;
}

std::vector<std::string> tags_of_text(std::string_view text) {
    std::vector<std::string> tags;
    for (const std::string_view tag : split(text)) {
        tags.emplace_back(tag);
    }
    return tags;
}

std::string merged_tags(std::string_view account, std::string_view base, std::string_view pushed,
                        std::size_t max_tags) {
    const auto base_tags = by_key(split(base));
    const std::vector<std::string_view> pushed_list = split(pushed);
    const auto pushed_tags = by_key(pushed_list);
    // What the machine did to a tag it holds now: nothing, when it holds it as it last saw it.
    const auto changed_by_machine = [&](const std::string& key, std::string_view spelling) {
        const auto seen = base_tags.find(key);
        return seen == base_tags.end() || seen->second != spelling;
    };
    std::string merged;
    std::unordered_set<std::string> held;
    std::size_t count = 0;
    // With commas for the separator: account "a,b,c", base "a,b" and pushed "B,d" give "B,c,d".
    // The machine dropped a, respelled b and added d; it never knew of c, which stays.
    for (const std::string_view tag : split(account)) {
        std::string key = tag_key(tag);
        const auto now = pushed_tags.find(key);
        if (now == pushed_tags.end()) {
            // The machine once held this tag and holds it no longer, so it removed it. A tag
            // missing from the base as well is one it has not heard of.
            if (base_tags.contains(key)) {
                continue;
            }
            append(merged, tag);
        } else {
            append(merged, changed_by_machine(key, now->second) ? now->second : tag);
        }
        held.insert(std::move(key));
        ++count;
    }
    for (const std::string_view tag : pushed_list) {
        std::string key = tag_key(tag);
        // A tag pushed just as in the base but gone from the account was removed elsewhere, and is
        // not brought back. The limit stops additions only; tags that the account already holds
        // stay even beyond it.
        if (count < max_tags && !held.contains(key) && changed_by_machine(key, tag)) {
            append(merged, tag);
            held.insert(std::move(key));
            ++count;
        }
    }
    return merged;
}

} // namespace halvorin::account
