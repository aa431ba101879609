#pragma once

#include "platform/windows/webview2_com.h"

namespace halvorin::webview2 {

// The SDK version that the glue is written against.
inline constexpr std::wstring_view target_browser_version = L"131.0.2903.40";

// The options the environment starts with: our own page scheme registered as secure and with
// an authority, so the page's origin is "halvorin://app" as in the other shell.
ComRef<ICoreWebView2EnvironmentOptions> make_environment_options();

} // namespace halvorin::webview2
