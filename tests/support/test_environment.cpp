#include "support/test_environment.h"

#include "platform/linux/sodium_random.h"
#include "platform/linux/sodium_secret_protector.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace halvorin::testing {

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvorin-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    m_path = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

TestEnvironment::TestEnvironment() {
    folders->roaming = root.path() / "config";
    folders->downloads_folder = root.path() / "Downloads";
    folders->desktop_folder = root.path() / "Desktop";
    folders->executable = root.path() / "bin" / "halvorin-manager";
    secrets = std::make_shared<SodiumSecretProtector>(app_folder() / "secret.key");
}

std::filesystem::path TestEnvironment::app_folder() const {
    return *folders->roaming / "Halvorin Manager";
}

std::filesystem::path TestEnvironment::list_file() const {
    return app_folder() / "connections.json";
}

Environment TestEnvironment::environment() const {
    return Environment{
        .folders = folders,
        .clock = clock,
        .random = std::make_shared<SodiumRandom>(),
        .secrets = secrets,
        .processes = processes,
    };
}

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

} // namespace halvorin::testing
