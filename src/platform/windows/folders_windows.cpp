/*
 * Asks the shell for the user's folders and the system for the path of the running executable. The
 * folder methods share known_folder, which turns a failure or an empty path into nullopt. Nothing
 * is cached, so a folder moved while the program runs can be seen on the next call.
 */
#include "platform/windows/folders_windows.h"

#include "platform/windows/windows_headers.h"

#include <knownfolders.h>
#include <shlobj.h>
#include <string>

namespace halvorin {

namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &path);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(result) && path != nullptr && *path != L'\0') {
        // Copies the text, which is freed below.
        folder = std::filesystem::path(path);
    }
    // The shell allocates the text even when it fails.
    ::CoTaskMemFree(path);
    return folder;
}

} // namespace

std::optional<std::filesystem::path> WindowsFolders::roaming_app_data() const {
    return known_folder(FOLDERID_RoamingAppData);
}

std::optional<std::filesystem::path> WindowsFolders::downloads() const {
    return known_folder(FOLDERID_Downloads);
}

std::optional<std::filesystem::path> WindowsFolders::desktop() const {
    return known_folder(FOLDERID_Desktop);
}

std::optional<std::filesystem::path> WindowsFolders::own_executable() const {
    // The function cuts a long path short without saying how long it is: grow until it fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::nullopt;
        }
        // A length equal to the buffer's size means the path was cut, so only a smaller one is
        // accepted.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        // Doubling from 260 gives 520, 1040 and so on up to 66560, the last size tried.
        if (buffer.size() >= 65536) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace halvorin
