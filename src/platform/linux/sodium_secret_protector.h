#pragma once

#include "platform/environment.h"

#include <array>

namespace halvorin {

// Secret-box encryption under a random key kept in a file that only the user can read.
// The key is made on the first protect; without a key file nothing can be unprotected.
class SodiumSecretProtector final : public SecretProtector {
public:
    explicit SodiumSecretProtector(std::optional<std::filesystem::path> key_file);
    SodiumSecretProtector(const SodiumSecretProtector&) = delete;
    SodiumSecretProtector& operator=(const SodiumSecretProtector&) = delete;
    ~SodiumSecretProtector() override;

    Result<std::string> protect(std::string_view clear) override;
    Result<std::string> unprotect(std::string_view protected_text) override;

private:
    enum class CreateKey { IfMissing, No };
    Result<void> load_key(CreateKey create);

    std::optional<std::filesystem::path> m_key_file;
    std::array<unsigned char, 32> m_key{};
    bool m_has_key = false;
};

} // namespace halvorin
