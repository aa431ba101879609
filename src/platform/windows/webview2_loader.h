#pragma once

#include "platform/result.h"
#include "platform/windows/webview2_com.h"

#include <string>
#include <string_view>

// Finding and starting the installed WebView2 runtime without Microsoft's loader library.
namespace halvorin::webview2 {

using CreateEnvironment = HRESULT(STDMETHODCALLTYPE*)(
    bool use_custom_loader, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed);

struct Runtime {
    int type = 0;
    std::wstring library;
    CreateEnvironment create = nullptr;
};

// A fixed-version runtime named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, or else the installed
// one that is registered for the machine or the user; its client library is loaded.
Result<Runtime> load_runtime();

// The web view's profile, created when missing: "<local app data>\<product>\WebView2".
Result<std::wstring> user_data_folder(std::string_view product_name);

// Starts creating the environment; the handler hears how it ended unless this fails first.
Result<void> start_environment(const Runtime& runtime, const std::wstring& user_data,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

} // namespace halvorin::webview2
