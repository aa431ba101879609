#pragma once

#include "platform/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace halvorin {

// OwnerOnly is for a new file; Private also takes others' access from a file it replaces.
enum class NewFileAccess { OwnerOnly, Private, Default };

// No file of ours comes near this; one that does must not fill the memory.
inline constexpr std::uint64_t most_bytes_read = std::uint64_t{64} << 20U;

// Reads a whole regular file of at most `most_bytes`. Anything else fails at once, without
// waiting for a writer or reading without end: a FIFO, a device, a folder, a larger file.
Result<std::string> read_file(const std::filesystem::path& path,
                              std::uint64_t most_bytes = most_bytes_read);

// Creates `folder` and every missing folder above it, each new one open to its owner only.
Result<void> create_private_folders(const std::filesystem::path& folder);

// Replaces the file's whole content so that a reader sees either the old or the new text,
// never a half-written one: a temporary file in the same folder, flushed, then renamed over
// the old one. An existing file keeps its permissions; a new one gets `access`. A symbolic
// link stays a link: the file it leads to is replaced, in that file's own folder. Only a
// regular file is ever replaced, never a folder, a FIFO or a device.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content,
                                   NewFileAccess access = NewFileAccess::Default);

// Creates a file that must not exist yet, readable by the owner only. On Linux it appears
// whole or not at all: it is written beside its place, then linked there.
Result<void> create_private_file(const std::filesystem::path& path, std::string_view content);

// Gives a file (or folder) a new name in the same file system, failing if that name is
// taken. Needs no permission to read the file.
Result<void> rename_without_replacing(const std::filesystem::path& from,
                                      const std::filesystem::path& to);

// The system's description of an error code, without a line end, then " (os error N)".
std::string describe_os_error(int code);

// Paths travel through the back end as UTF-8 text.
std::string path_to_text(const std::filesystem::path& path);
std::filesystem::path path_from_text(std::string_view text);

} // namespace halvorin
