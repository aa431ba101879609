#pragma once

#include "core/result.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace halvorin::account {

// A PC's tags as the page sends them: each already trimmed and in NFC, none twice ignoring
// case. The service checks that form and does not make it: it has no Unicode tables, so it
// normalises nothing and tells case apart only in ASCII (see server/README.md).

// What a tag is known by: its ASCII letters in lower case, every other byte as it is.
std::string tag_key(std::string_view tag);

// Fails with a text that names the tag by the field of its list, as in "connections[2].tags[1]"
// (field made only then), on an empty tag, one longer than max_characters, with white space at
// either end or a control character, one given twice, and on more than max_tags.
Result<void> check_tags(const std::vector<std::string>& tags,
                        const std::function<std::string()>& field, std::size_t max_tags,
                        std::size_t max_characters);

// The tags as one text, as the stores keep them: joined by U+001F, a control character that
// no tag holds; "" for none.
std::string tags_text(const std::vector<std::string>& tags);
std::vector<std::string> tags_of_text(std::string_view text);

// The account's tags of a PC after a push of `pushed` from a machine that last pushed or was
// sent `base` (all three as tags_text): a tag that the machine added, respelled or removed
// since is added (at the end), respelled in place or removed; every other tag stays as the
// account holds it. Additions that would pass max_tags are left out.
std::string merged_tags(std::string_view account, std::string_view base, std::string_view pushed,
                        std::size_t max_tags);

} // namespace halvorin::account
