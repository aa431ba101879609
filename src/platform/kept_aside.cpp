#include "platform/kept_aside.h"

#include "platform/files.h"

#include <array>
#include <cstdio>
#include <system_error>

namespace halvorin {

namespace {

constexpr int most_names = 100;

bool name_taken(const std::filesystem::path& path) {
    std::error_code error;
    // Links are not followed, so a dangling link counts as taken. So does a path whose status
    // cannot be read, since its type is then not `not_found`.
    return std::filesystem::symlink_status(path, error).type() !=
           std::filesystem::file_type::not_found;
}

} // namespace

std::string format_local_time_for_file_name(const LocalDateTime& t) {
    std::array<char, 64> text{};
    const int length = std::snprintf(text.data(), text.size(), "%04d%02d%02d-%02d%02d%02d", t.year,
                                     t.month, t.day, t.hour, t.minute, t.second);
    return {text.data(), static_cast<std::size_t>(length)};
}

Result<void> keep_aside(const std::filesystem::path& file, const LocalDateTime& now,
                        KeepAside how) {
    if (!name_taken(file)) {
        return {};
    }
    std::filesystem::path name = file;
    name += ".unreadable-" + format_local_time_for_file_name(now);
    for (int number = 1; number <= most_names; ++number) {
        std::filesystem::path candidate = name;
        if (number > 1) {
            // Two appends rather than "-" + to_string(...), whose insert GCC 12 at -O3 falsely
            // warns may overlap (-Wrestrict, GCC bug 105651).
            candidate += "-";
            candidate += std::to_string(number);
        }
        if (name_taken(candidate)) {
            continue;
        }
        if (how == KeepAside::CopyElseMove) {
            std::error_code error;
            if (std::filesystem::copy_file(file, candidate, std::filesystem::copy_options::none,
                                           error)) {
                return {};
            }
            // What a failed copy left would take the name from the move.
            std::filesystem::remove(candidate, error);
        }
        return rename_without_replacing(file, candidate);
    }
    return fail("every name to keep " + path_to_text(file) + " aside is taken");
}

} // namespace halvorin
