/*
 * Builds the surroundings a test runs in: a temporary root, known folders that all lie under it, a
 * clock moved by hand, recorded processes and windows, and working secrets and random numbers. The
 * constructor fixes the paths, and environment() hands out the same shared objects the test holds,
 * so a change the test makes to the clock or the processes reaches the code under test. The free
 * functions read, write and probe files on the disk.
 */
#include "support/test_environment.h"

#include "support/test_services.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace halvorin::testing {

TemporaryFolder::TemporaryFolder() {
    const auto base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 numbers(seed());
    // A name already taken makes create_directory return false, and the next number is tried, up
    // to 100 times.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = base / ("halvorin-test-" + std::to_string(numbers()));
        std::error_code error;
        // Only a folder made by this call is ours; an existing one belongs to someone else.
        if (std::filesystem::create_directory(candidate, error)) {
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
            m_path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // A test may have taken rights from the root itself, and remove_all could then not empty it.
    // Errors are dropped because a destructor must not throw.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

TestEnvironment::TestEnvironment() {
    folders->roaming = root.path() / "config";
    folders->downloads_folder = root.path() / "Downloads";
    folders->desktop_folder = root.path() / "Desktop";
    folders->executable = root.path() / "bin" / "halvorin-manager";
    // Must follow the folder assignments, since app_folder() dereferences `roaming`.
    secrets = make_test_secrets(app_folder(), clock);
}

std::filesystem::path TestEnvironment::app_folder() const {
    return *folders->roaming / "Halvorin Manager";
}

std::filesystem::path TestEnvironment::list_file() const {
    return app_folder() / "connections.json";
}

Environment TestEnvironment::environment() const {
    // Each call makes a new random source; the other services are shared between calls.
    return Environment{
        .folders = folders,
        .clock = clock,
        .random = make_test_random(),
        .secrets = secrets,
        .processes = processes,
        .client_windows = client_windows,
    };
}

// A file that cannot be opened reads as empty text, not as an error.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_text(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void write_program(const std::filesystem::path& path) {
    write_text(path, "#!/bin/sh\n");
    // Adding keeps the read and write bits the file was made with.
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_exec |
                                     std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
}

bool can_create_file_in(const std::filesystem::path& folder) {
    const auto probe = folder / "write-probe";
    bool created = false;
    {
        // The block closes the stream before the removal, as Windows would refuse to delete a file
        // still open here.
        std::ofstream out(probe, std::ios::binary);
        created = out.is_open();
    }
    std::error_code ignored;
    std::filesystem::remove(probe, ignored);
    return created;
}

} // namespace halvorin::testing
