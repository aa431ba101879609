#pragma once

#include <string>
#include <string_view>

namespace halvorin::web_shell {

inline constexpr std::string_view default_download_name = "halvorin-config.json";
// The page's own words on its export button, the title of the save dialog.
inline constexpr std::string_view save_dialog_title = "설정 내보내기";

// The name offered for a download: only the last component of what the page or the engine
// suggests, so no name can lead into another folder; characters no file name may hold on
// Windows become "_".
std::string download_file_name(std::string_view suggested);

} // namespace halvorin::web_shell
