#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Finding the installed WebView2 runtime, the parts that are plain text: folder names,
// versions and the message shown when there is none.
namespace halvorin::web_shell {

using RuntimeVersion = std::array<unsigned, 4>;

// The runtime's registration names its folder, which ends in the version
// ("...\EdgeWebView\Application\120.0.2210.91").
std::optional<RuntimeVersion> runtime_version_of_folder(std::string_view folder);
// Whether a runtime of that version has every interface the window uses.
bool is_recent_enough(const RuntimeVersion& version);
// The runtime's client library inside its folder, for 64-bit programs.
std::string runtime_client_library(std::string_view folder);

inline constexpr std::string_view runtime_download_address =
    "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
// What the operator reads when the program cannot show its window for want of the runtime.
std::string missing_runtime_message(std::string_view detail);

} // namespace halvorin::web_shell
