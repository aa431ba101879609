/*
 * Looks up and sets headers for requests and replies, with names compared through header_name_is
 * alone, so that lookup and replacement agree on which names are equal.
 */
#include "http/api_message.h"

#include <algorithm>

namespace halvorin::account {

namespace {

std::optional<std::string_view> find_in(const HeaderList& headers, std::string_view name) {
    const auto found = std::find_if(headers.begin(), headers.end(), [name](const auto& header) {
        return header_name_is(header.first, name);
    });
    if (found == headers.end()) {
        return std::nullopt;
    }
    // Points into the list's own string, so it is good only until the list changes or goes away.
    return std::string_view(found->second);
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool header_name_is(std::string_view name, std::string_view wanted) {
    // The size test must come first, as std::equal reads as many characters of wanted as name has.
    return name.size() == wanted.size() &&
           std::equal(name.begin(), name.end(), wanted.begin(),
                      [](char a, char b) { return lower(a) == lower(b); });
}

std::optional<std::string_view> ApiRequest::header(std::string_view name) const {
    return find_in(headers, name);
}

std::optional<std::string_view> ApiReply::header(std::string_view name) const {
    return find_in(headers, name);
}

// Replaces the first match in place, so setting "Cache-Control" twice leaves one header with the
// later value.
void ApiReply::set_header(std::string_view name, std::string value) {
    for (auto& header : headers) {
        if (header_name_is(header.first, name)) {
            header.second = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::string(name), std::move(value));
}

} // namespace halvorin::account
