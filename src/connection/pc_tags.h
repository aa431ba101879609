#pragma once

#include "platform/result.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace halvorin {

inline constexpr std::size_t most_tags_per_pc = 20;
inline constexpr std::size_t most_tag_characters = 40;

// The tags as the operator gave them, made the record's: each trimmed and in Unicode NFC, a
// repeat (ignoring case) dropped, the order kept. Fails, naming the tag, on one that is empty
// or longer than 40 characters, and on more than 20.
Result<std::vector<std::string>> checked_tags(const std::vector<std::string>& given);

// The same for tags read from a file or another machine, which must not cost the list: what
// cannot be a tag is passed over, and only the first 20 are kept.
std::vector<std::string> cleaned_tags(const std::vector<std::string>& given);

// Whether two tags are one, as the operator sees them.
bool same_tag(std::string_view left, std::string_view right);

// `tags` with `added` after them (those it lacks) or without `removed`; both lists checked.
Result<std::vector<std::string>> tags_with(const std::vector<std::string>& tags,
                                           const std::vector<std::string>& added);
std::vector<std::string> tags_without(const std::vector<std::string>& tags,
                                      const std::vector<std::string>& removed);

} // namespace halvorin
