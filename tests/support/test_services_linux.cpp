/*
 * Backs the test services with the program's own Linux classes and tells which permissions a
 * private file shows here.
 */
#include "platform/linux/sodium_random.h"
#include "platform/linux/sodium_secret_protector.h"
#include "support/test_services.h"

namespace halvorin::testing {

// Each environment has its own key file, as each account has.
std::shared_ptr<SecretProtector> make_test_secrets(const std::filesystem::path& app_folder,
                                                   std::shared_ptr<const Clock> clock) {
    return std::make_shared<SodiumSecretProtector>(app_folder / "secret.key", std::move(clock));
}

std::shared_ptr<RandomSource> make_test_random() {
    return std::make_shared<SodiumRandom>();
}

std::filesystem::perms owner_only_permissions() {
    // Linux shows the bits as they are set: 0400 and 0200 make 0600, with nothing for group or
    // others.
    return std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
}

} // namespace halvorin::testing
