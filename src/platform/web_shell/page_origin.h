#pragma once

#include <optional>
#include <string>
#include <string_view>

// The page's one origin and the rules for leaving it, the same in both window shells.
namespace halvorin::web_shell {

inline constexpr std::string_view page_scheme = "halvorin";
inline constexpr std::string_view page_host = "app";
inline constexpr std::string_view page_origin = "halvorin://app";
// The filter that matches every address of our own pages.
inline constexpr std::string_view own_pages_pattern = "halvorin://app/*";

std::string page_uri(std::string_view key);
// Whether `uri` is one of our own pages rather than one the view was led away to.
bool is_own_page(std::string_view uri);
// The asset key that one of our own addresses asks for: its path without query or fragment.
std::optional<std::string> asset_key_of(std::string_view uri);
// http, https, mailto or tel, in any case.
bool has_outside_scheme(std::string_view uri);

enum class UserInitiated { No, Yes };
enum class Navigation { Allow, OpenOutside, Refuse };
// The page never leaves its document: our own addresses load, an outside link that the
// operator followed goes to the system's handler, and everything else stays where it is.
Navigation decide_navigation(std::string_view uri, UserInitiated user_initiated);

} // namespace halvorin::web_shell
