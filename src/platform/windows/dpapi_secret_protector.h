#pragma once

#include "platform/environment.h"

namespace halvorin {

// The system's data protection for the current user; the protected form is the Base64 text of
// the system's blob. A blob of another user, or of another machine, does not unprotect.
class DpapiSecretProtector final : public SecretProtector {
  public:
    // `entropy` is a second secret that unprotecting must give again; the program uses none,
    // tests use it to stand for another user.
    explicit DpapiSecretProtector(std::string entropy = {});

    Result<std::string> protect(std::string_view clear) override;
    Result<std::string> unprotect(std::string_view protected_text) override;

  private:
    std::string m_entropy;
};

} // namespace halvorin
