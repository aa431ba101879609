#include "platform/windows/dpapi_secret_protector.h"
#include "platform/windows/system_random.h"
#include "support/test_services.h"

#include <array>

namespace halvorin::testing {

// The system protects for the one user that runs the tests; an entropy of each environment's
// own makes another environment's values as unreadable as another user's.
std::shared_ptr<SecretProtector> make_test_secrets(const std::filesystem::path& /*app_folder*/,
                                                   std::shared_ptr<const Clock> /*clock*/) {
    std::array<std::uint8_t, 16> entropy{};
    SystemRandom().fill(entropy);
    return std::make_shared<DpapiSecretProtector>(
        std::string(reinterpret_cast<const char*>(entropy.data()), entropy.size()));
}

std::shared_ptr<RandomSource> make_test_random() {
    return std::make_shared<SystemRandom>();
}

// Windows keeps no permission bits: the library shows every writable file as readable and
// writable by all, and the folders of the user's profile are what keeps the files private.
std::filesystem::perms owner_only_permissions() {
    using std::filesystem::perms;
    return perms::owner_read | perms::owner_write | perms::group_read | perms::group_write |
           perms::others_read | perms::others_write;
}

} // namespace halvorin::testing
