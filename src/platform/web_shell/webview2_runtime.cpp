/*
 * Works on a WebView2 runtime's folder as plain text: reads the version from its last component,
 * compares that with the oldest usable build, and derives the client library's path. It also words
 * the message for a missing runtime. Nothing here touches the disk, so a result does not prove
 * that the folder exists.
 */
#include "platform/web_shell/webview2_runtime.h"

#include <charconv>

namespace halvorin::web_shell {

namespace {

// The oldest runtime build that knows custom schemes, the newest interface the window uses.
constexpr unsigned minimum_build = 1587;

} // namespace

std::optional<RuntimeVersion> runtime_version_of_folder(std::string_view folder) {
    // A trailing separator would otherwise leave an empty last component and no version.
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) {
        folder.remove_suffix(1);
    }
    const auto separator = folder.find_last_of("/\\");
    std::string_view text =
        separator == std::string_view::npos ? folder : folder.substr(separator + 1);
    RuntimeVersion version{};
    for (std::size_t part = 0; part < version.size(); ++part) {
        const char* end = text.data() + text.size();
        // For an unsigned target from_chars takes neither sign nor leading blanks, and reports a
        // number that does not fit as an error.
        const auto [next, error] = std::from_chars(text.data(), end, version[part]);
        if (error != std::errc() || next == text.data()) {
            return std::nullopt;
        }
        const bool last = part + 1 == version.size();
        // The first three numbers need a dot after them and the fourth must end the text, so
        // "1.2.3" and "1.2.3.4.5" both fail.
        if (last ? next != end : (next == end || *next != '.')) {
            return std::nullopt;
        }
        // Steps over the dot: after 120 in "120.0.2210.91" the remaining 10 characters become the
        // 9 of "0.2210.91".
        text = std::string_view(last ? end : next + 1,
                                static_cast<std::size_t>(end - next) - (last ? 0 : 1));
    }
    return version;
}

bool is_recent_enough(const RuntimeVersion& version) {
    // Only the third number counts: 120.0.2210.91 passes because 2210 is at least 1587.
    return version[2] >= minimum_build;
}

std::string runtime_client_library(std::string_view folder) {
    std::string path(folder);
    if (!path.empty() && path.back() != '\\' && path.back() != '/') {
        path += '\\';
    }
    return path + "EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

std::string missing_runtime_message(std::string_view detail) {
    std::string message =
        "Halvorin Manager의 화면을 표시하려면 Microsoft Edge WebView2 런타임이 필요합니다.\n\n"
        "아래 주소에서 \"Evergreen 부트스트래퍼\"를 내려받아 설치한 뒤 프로그램을 다시 "
        "실행하세요.\n";
    message += runtime_download_address;
    if (!detail.empty()) {
        message += "\n\n(";
        message += detail;
        message += ")";
    }
    return message;
}

} // namespace halvorin::web_shell
