/*
 * Finds a WebView2 runtime, loads its client library and starts an environment from it.
 * load_runtime takes the folder named by the environment variable or else a registered one, and
 * returns the library's entry point with the runtime's type. start_environment then needs that
 * Runtime and a data folder, which user_data_folder creates. Failures come back as text that names
 * the step, and the environment itself arrives later through the completion handler.
 */
#include "platform/windows/webview2_loader.h"

#include "platform/web_shell/webview2_runtime.h"
#include "platform/windows/utf16.h"
#include "platform/windows/webview2_options.h"

#include <filesystem>
#include <knownfolders.h>
#include <optional>
#include <shlobj.h>
#include <system_error>

namespace halvorin::webview2 {

namespace {

// The stable channel's registration, written by its installer for the machine or the user.
constexpr const wchar_t* client_state_key = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\"
                                            L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* fixed_runtime_variable = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
// The two values of FoundRuntime::type, passed on unchanged to the library's entry point.
constexpr int installed_runtime = 0;
constexpr int fixed_version_runtime = 1;

struct FoundRuntime {
    int type;
    std::wstring folder;
};

// Reads a variable of any length by growing the buffer until the value fits.
std::optional<std::wstring> environment_variable(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length =
            ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        // An unset variable and an empty one both give 0 and count as not set.
        if (length == 0) {
            return std::nullopt;
        }
        // On success the length leaves out the terminator; when the buffer is too small it
        // includes it. A value of 300 characters first gives 301, and the second call with 301
        // gives 300. The loop also covers a value that grows between calls.
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

std::optional<std::wstring> registered_folder(HKEY root) {
    HKEY key = nullptr;
    // The 32-bit view of the registry is read whatever the bitness of this process.
    if (::RegOpenKeyExW(root, client_state_key, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::optional<std::wstring> folder;
    DWORD type = 0;
    DWORD bytes = 0;
    // With no buffer the call gives only the type and the size in bytes.
    if (::RegQueryValueExW(key, L"EBWebView", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        type == REG_SZ) {
        // One character more than stored, already zero, so that the search for a terminator below
        // finds one. A text of 4 characters stored without a terminator has 8 bytes and gets room
        // for 5.
        std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        if (::RegQueryValueExW(key, L"EBWebView", nullptr, &type,
                               reinterpret_cast<BYTE*>(text.data()), &bytes) == ERROR_SUCCESS) {
            // The stored text may or may not end in its terminator.
            text.resize(text.find(L'\0'));
            folder = std::move(text);
        }
    }
    ::RegCloseKey(key);
    return folder;
}

Result<FoundRuntime> find_runtime() {
    // The variable wins over any registration, and its folder gets no version check.
    if (auto folder = environment_variable(fixed_runtime_variable)) {
        return FoundRuntime{fixed_version_runtime, std::move(*folder)};
    }
    std::string why = "no WebView2 runtime is registered";
    // The machine's registration comes before the user's, and the first that is recent enough is
    // taken. A rejected one does not end the search.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        std::optional<std::wstring> folder = registered_folder(root);
        if (!folder || folder->empty()) {
            continue;
        }
        const std::string path = utf8_from_utf16(*folder);
        const auto version = web_shell::runtime_version_of_folder(path);
        if (version && web_shell::is_recent_enough(*version)) {
            return FoundRuntime{installed_runtime, std::move(*folder)};
        }
        // Replaces the general message, so the error names the last folder that was turned down.
        why = "the registered WebView2 runtime is too old or unreadable: " + path;
    }
    return fail(why);
}

} // namespace

Result<Runtime> load_runtime() {
    Result<FoundRuntime> found = find_runtime();
    if (!found) {
        return fail(found.error());
    }
    const std::string library = web_shell::runtime_client_library(utf8_from_utf16(found->folder));
    const std::wstring wide_library = utf16_from_utf8(library);
    // Its own folder first for whatever it loads in turn. It stays loaded for the process's
    // life: the runtime's objects live in it.
    HMODULE module = ::LoadLibraryExW(wide_library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        return fail("cannot load " + library + " (error " + std::to_string(::GetLastError()) + ")");
    }
    FARPROC entry = ::GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal");
    // No object from the library exists yet, so it can be unloaded here, unlike after a success.
    if (entry == nullptr) {
        ::FreeLibrary(module);
        return fail(library + " lacks CreateWebViewEnvironmentWithOptionsInternal");
    }
    // Through void(*)() because a cast from it to any function type is not a warning.
    auto create = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void (*)()>(entry));
    return Runtime{found->type, wide_library, create};
}

Result<std::wstring> user_data_folder(std::string_view product_name) {
    wchar_t* base = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base);
    std::filesystem::path folder;
    // `folder` stays empty on failure, which lets the buffer be freed in one place before the
    // result is checked. The system wants it freed in either case.
    if (SUCCEEDED(result) && base != nullptr) {
        folder = std::filesystem::path(base) / utf16_from_utf8(product_name) / L"WebView2";
    }
    ::CoTaskMemFree(base);
    if (folder.empty()) {
        return fail("no local application data folder (" + hresult_text(result) + ")");
    }
    std::error_code error;
    // A folder that already exists is no error.
    std::filesystem::create_directories(folder, error);
    if (error) {
        return fail("cannot create " + utf8_from_utf16(folder.native()) + ": " + error.message());
    }
    return folder.native();
}

// Success means only that the start was accepted; `done` receives the environment or the later
// failure.
Result<void> start_environment(const Runtime& runtime, const std::wstring& user_data,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    const ComRef<ICoreWebView2EnvironmentOptions> options = make_environment_options();
    const HRESULT result =
        runtime.create(true, runtime.type, user_data.c_str(), options.get(), done);
    if (FAILED(result)) {
        return fail("the WebView2 runtime " + utf8_from_utf16(runtime.library) +
                    " refused to start: " + hresult_text(result));
    }
    return {};
}

} // namespace halvorin::webview2
