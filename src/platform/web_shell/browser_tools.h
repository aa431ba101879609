#pragma once

namespace halvorin::web_shell {

// Whether the web view's own developer tools, keys (reload, print, save, view source) and full
// context menu are on. Only a build made with -DHALVORIN_BROWSER_TOOLS=ON, for the page's
// developers, has them: for an operator a reload drops an open dialog and runs the sync again.
// Copy and paste in fields stay either way.
inline constexpr bool browser_tools = HALVORIN_BROWSER_TOOLS_ON != 0;

} // namespace halvorin::web_shell
