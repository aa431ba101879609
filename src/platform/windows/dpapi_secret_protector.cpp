/*
 * Seals a secret with the Windows data protection functions and carries the result as Base64 text;
 * unprotect runs the same steps backwards. Input is lent to the system through blob_of without a
 * copy, while output lands in a SystemBlob that is wiped and freed on leaving the method. The same
 * entropy has to be given both ways.
 */
#include "platform/windows/dpapi_secret_protector.h"

#include "platform/files.h"
#include "platform/windows/base64.h"
#include "platform/windows/windows_headers.h"

#include <dpapi.h>
#include <utility>

namespace halvorin {

namespace {

// The functions take non-const pointers to data they only read.
DATA_BLOB blob_of(std::string_view bytes) {
    // Stands in for the data pointer of an empty input, so that the blob never carries a null
    // pointer.
    static unsigned char nothing = 0;
    return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                     bytes.empty() ? &nothing
                                   : reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// Owns the output blob that the system allocated, wiping it before it is freed.
class SystemBlob {
  public:
    SystemBlob() = default;
    // A copy would wipe and free the same buffer twice.
    SystemBlob(const SystemBlob&) = delete;
    SystemBlob& operator=(const SystemBlob&) = delete;
    ~SystemBlob() {
        if (m_blob.pbData != nullptr) {
            ::SecureZeroMemory(m_blob.pbData, m_blob.cbData);
            ::LocalFree(m_blob.pbData);
        }
    }
    DATA_BLOB* get() { return &m_blob; }
    std::string_view bytes() const {
        return {reinterpret_cast<const char*>(m_blob.pbData), m_blob.cbData};
    }

  private:
    DATA_BLOB m_blob{0, nullptr};
};

// Must run directly after the failed call, before another system call can change the error code.
Failure last_error() {
    return fail(describe_os_error(static_cast<int>(::GetLastError())));
}

} // namespace

DpapiSecretProtector::DpapiSecretProtector(std::string entropy) : m_entropy(std::move(entropy)) {}

Result<std::string> DpapiSecretProtector::protect(std::string_view clear) {
    // Keeps the size within a DWORD, so that the cast in blob_of cannot cut it short.
    if (clear.size() > 0x7FFFFFFFU) {
        return fail(describe_os_error(ERROR_INVALID_PARAMETER));
    }
    DATA_BLOB in = blob_of(clear);
    DATA_BLOB entropy = blob_of(m_entropy);
    SystemBlob out;
    // Empty entropy is passed as null rather than as an empty blob. With the interface forbidden,
    // the call fails instead of showing a prompt.
    if (!::CryptProtectData(&in, nullptr, m_entropy.empty() ? nullptr : &entropy, nullptr, nullptr,
                            CRYPTPROTECT_UI_FORBIDDEN, out.get())) {
        return last_error();
    }
    return base64_encode(out.bytes());
}

Result<std::string> DpapiSecretProtector::unprotect(std::string_view protected_text) {
    const auto sealed = base64_decode(protected_text);
    if (!sealed || sealed->empty()) {
        return fail("the protected value is damaged");
    }
    DATA_BLOB in = blob_of(*sealed);
    DATA_BLOB entropy = blob_of(m_entropy);
    SystemBlob out;
    if (!::CryptUnprotectData(&in, nullptr, m_entropy.empty() ? nullptr : &entropy, nullptr,
                              nullptr, CRYPTPROTECT_UI_FORBIDDEN, out.get())) {
        return last_error();
    }
    // The clear text is copied into the result before the destructor of `out` wipes the system's
    // buffer.
    return std::string(out.bytes());
}

} // namespace halvorin
