#pragma once

#include "platform/environment.h"

#include <array>
#include <memory>

namespace halvorin {

// Secret-box encryption under a random key kept in a file that only the user can read.
// The key is made on the first protect; without a key file nothing can be unprotected.
// A key file that cannot be used is moved aside (dated by `clock`) and a new key made, so
// that saving goes on; what the old key protected stays unreadable.
class SodiumSecretProtector final : public SecretProtector {
  public:
    SodiumSecretProtector(std::optional<std::filesystem::path> key_file,
                          std::shared_ptr<const Clock> clock);
    SodiumSecretProtector(const SodiumSecretProtector&) = delete;
    SodiumSecretProtector& operator=(const SodiumSecretProtector&) = delete;
    ~SodiumSecretProtector() override;

    Result<std::string> protect(std::string_view clear) override;
    Result<std::string> unprotect(std::string_view protected_text) override;

  private:
    enum class CreateKey { IfMissing, No };
    Result<void> load_key(CreateKey create);
    Result<void> make_or_replace_key_file();

    std::optional<std::filesystem::path> m_key_file;
    std::shared_ptr<const Clock> m_clock;
    std::array<unsigned char, 32> m_key{};
    bool m_has_key = false;
};

} // namespace halvorin
