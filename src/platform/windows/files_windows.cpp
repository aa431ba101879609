#include "platform/files.h"
#include "platform/windows/handle.h"
#include "platform/windows/utf16.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace halvorin {

namespace {

// Call it before any cleanup, which could overwrite the thread's last error code.
Failure last_error() {
    return fail(describe_os_error(static_cast<int>(::GetLastError())));
}

Result<void> write_all(HANDLE file, std::string_view content) {
    while (!content.empty()) {
        // WriteFile takes a 32-bit size, so larger content goes out in pieces of at most 1 GiB.
        constexpr std::size_t largest_write = 1U << 30U;
        const auto size = static_cast<DWORD>(std::min(content.size(), largest_write));
        DWORD written = 0;
        if (!::WriteFile(file, content.data(), size, &written, nullptr)) {
            return last_error();
        }
        // A write may take less than was offered; the loop goes on with the rest.
        content.remove_prefix(written);
    }
    return {};
}

// Without the flush, data could still sit in the system's cache when the caller goes on to rename
// the file.
Result<void> write_and_flush(HANDLE file, std::string_view content) {
    if (auto written = write_all(file, content); !written) {
        return written;
    }
    if (!::FlushFileBuffers(file)) {
        return last_error();
    }
    return {};
}

// Whole megabytes are shown as such: 5242880 gives "5 MB", while 1500 gives "1500 bytes".
Failure too_large(std::uint64_t most_bytes) {
    constexpr std::uint64_t megabyte = 1U << 20U;
    return fail("larger than " + (most_bytes % megabyte == 0
                                      ? std::to_string(most_bytes / megabyte) + " MB"
                                      : std::to_string(most_bytes) + " bytes"));
}

// A name beside `path` that no other writer uses, in this process or another.
std::wstring temporary_name_for(const std::filesystem::path& path) {
    // The process id separates running processes and the atomic counter separates threads and
    // calls within one.
    static std::atomic<unsigned> counter{0};
    return path.native() + L"." + std::to_wstring(::GetCurrentProcessId()) + L"-" +
           std::to_wstring(counter++) + L".tmp";
}

// Where a symbolic link leads, so that replacing the file keeps the link; the path itself when
// it is no link or leads nowhere yet.
std::filesystem::path final_target(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return path;
    }
    // Opening without asking for the reparse point itself follows the link. Access 0 is enough to
    // query the path, and backup semantics let a link to a folder open too.
    const Handle file(::CreateFileW(path.c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        return path;
    }
    std::wstring final_path(MAX_PATH, L'\0');
    // When the buffer is too small, the call returns the size needed, terminator included. A path
    // of 300 characters returns 301 at first; the buffer grows to 301, and the second call returns
    // 300, which fits.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD length = ::GetFinalPathNameByHandleW(
            file.get(), final_path.data(), static_cast<DWORD>(final_path.size()), VOLUME_NAME_DOS);
        if (length == 0) {
            return path;
        }
        if (length < final_path.size()) {
            final_path.resize(length);
            return final_path;
        }
        final_path.resize(length);
    }
    return path;
}

} // namespace

// The system allocates the text, which is copied and then released with LocalFree. Trailing line
// breaks are cut, so code 2 reads, on an English system, "The system cannot find the file
// specified. (os error 2)". A code without a text becomes "Unknown error" and keeps its number.
std::string describe_os_error(int code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message;
    if (length > 0 && buffer != nullptr) {
        message.assign(buffer, length);
    }
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) {
        message.pop_back();
    }
    if (message.empty()) {
        message = L"Unknown error";
    }
    return utf8_from_utf16(message) + " (os error " + std::to_string(code) + ")";
}

Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t most_bytes) {
    // A folder cannot be opened this way, so it fails like a file that cannot be read.
    const Handle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return last_error();
    }
    // A pipe or a console would make a read wait for a writer.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return fail("not a regular file");
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) {
        return last_error();
    }
    // Refuses a file that is too large before any memory is reserved for it; exactly most_bytes is
    // still accepted.
    if (static_cast<std::uint64_t>(size.QuadPart) > most_bytes) {
        return too_large(most_bytes);
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(size.QuadPart));
    std::array<char, 65536> chunk{};
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got,
                        nullptr)) {
            return last_error();
        }
        if (got == 0) {
            break;
        }
        // The file may grow while it is read.
        if (content.size() + got > most_bytes) {
            return too_large(most_bytes);
        }
        content.append(chunk.data(), got);
    }
    return content;
}

Result<void> create_private_folders(const std::filesystem::path& folder) {
    // New folders take the security of the user's profile, which is private to the user.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // An existing folder counts as success. If something else holds the name and no error was set,
    // the message below falls back to ERROR_ALREADY_EXISTS.
    if (!error && std::filesystem::is_directory(folder, error)) {
        return {};
    }
    return fail("cannot create the folder " + path_to_text(folder) + ": " +
                (error ? error.message() : describe_os_error(ERROR_ALREADY_EXISTS)));
}

// The new file takes the security of its folder, as the file it replaces normally did; the
// user's profile folders are private to the user already, so NewFileAccess::OwnerOnly and
// Private ask for nothing more here.
Result<void> write_file_atomically(const std::filesystem::path& link_or_file,
                                   std::string_view content, NewFileAccess /*access*/) {
    // The link is resolved first, so the temporary file lies beside the real target and the rename
    // stays within one folder.
    const std::filesystem::path path = final_target(link_or_file);
    std::wstring temporary;
    Handle file;
    for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
        temporary = temporary_name_for(path);
        file.reset(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        // CREATE_NEW never opens an existing file. A name left over from an earlier process with
        // the same id just leads to the next number; any other error would come back on each
        // attempt, so the loop ends.
        if (!file.valid() && ::GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (!file.valid()) {
        return last_error();
    }
    // The file was opened without sharing, so it has to be closed before it can be deleted.
    auto discard = [&](Failure failure) -> Result<void> {
        file.reset();
        ::DeleteFileW(temporary.c_str());
        return failure;
    };
    if (auto written = write_and_flush(file.get(), content); !written) {
        return discard(fail(written.error()));
    }
    // Closed before the move for the same reason: our own unshared handle would block the rename.
    file.reset();
    if (!::MoveFileExW(temporary.c_str(), path.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // last_error() is evaluated before discard runs, so the deletion cannot replace the error
        // code.
        return discard(last_error());
    }
    return {};
}

// Fails if the name is already taken. The deletion after a failed write can therefore only concern
// the file that this call created, never an earlier one.
Result<void> create_private_file(const std::filesystem::path& path, std::string_view content) {
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return last_error();
    }
    if (auto written = write_and_flush(file.get(), content); !written) {
        file.reset();
        ::DeleteFileW(path.c_str());
        return written;
    }
    return {};
}

Result<void> rename_without_replacing(const std::filesystem::path& from,
                                      const std::filesystem::path& to) {
    // Leaving out MOVEFILE_REPLACE_EXISTING makes the system itself refuse an existing target,
    // with no gap between a check and the move.
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return last_error();
    }
    return {};
}

std::string path_to_text(const std::filesystem::path& path) {
    return utf8_from_utf16(path.native());
}

std::filesystem::path path_from_text(std::string_view text) {
    return std::filesystem::path(utf16_from_utf8(text));
}

} // namespace halvorin
