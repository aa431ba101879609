/*
 * Builds the COM object from which the WebView2 runtime reads its start settings.
 * make_environment_options creates an EnvironmentOptions, whose constructor also creates the one
 * SchemeRegistration that describes the page's scheme. The runtime then asks through
 * QueryInterface for the interfaces it knows and calls the getters. Both objects live by COM
 * reference counts, so what a getter hands out must follow COM's ownership rules: memory from the
 * task allocator, and a reference added for the receiver.
 */
#include "platform/windows/webview2_options.h"

#include "platform/web_shell/page_origin.h"
#include "platform/windows/utf16.h"

#include <string>

namespace halvorin::webview2 {

namespace {

class SchemeRegistration final : public ComObject<ICoreWebView2CustomSchemeRegistration,
                                                  IID_ICoreWebView2CustomSchemeRegistration> {
  public:
    // The scheme name has no setter, so it stays fixed from construction on.
    explicit SchemeRegistration(std::wstring scheme) : m_scheme(std::move(scheme)) {}

    HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
        return copy_for_caller(m_scheme, name);
    }
    HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
        return answer(m_secure, secure);
    }
    HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL secure) override {
        m_secure = secure;
        return S_OK;
    }
    // Only the page's own origin uses the scheme.
    HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
        // Both outputs are required, because the empty list is told as a count of zero together
        // with a null array. The caller then has nothing to free.
        if (count == nullptr || origins == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        *origins = nullptr;
        return S_OK;
    }
    // Refusing the setter keeps the list in step with GetAllowedOrigins, which answers from no
    // stored state.
    HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
        return answer(m_authority, has);
    }
    HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL has) override {
        m_authority = has;
        return S_OK;
    }

  private:
    static HRESULT answer(BOOL value, BOOL* out) {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = value;
        return S_OK;
    }

    std::wstring m_scheme;
    // Both start as TRUE, so the registration is complete without a setter call. The authority
    // flag gives the scheme's URIs a host part, which the page's origin relies on.
    BOOL m_secure = TRUE;
    BOOL m_authority = TRUE;
};

// The runtime asks the one object for each generation of the options interface it knows;
// ours answers the first and the one that carries scheme registrations.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions4 {
  public:
    // A new registration already counts one reference, and adopt takes that one over instead of
    // adding a second that nobody would release.
    EnvironmentOptions() {
        m_schemes = ComRef<ICoreWebView2CustomSchemeRegistration>::adopt(
            new SchemeRegistration(utf16_from_utf8(web_shell::page_scheme)));
    }
    EnvironmentOptions(const EnvironmentOptions&) = delete;
    EnvironmentOptions& operator=(const EnvironmentOptions&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        // Each of the two bases carries its own IUnknown, yet COM demands the same IUnknown
        // pointer on every query for one object. The first base therefore always answers for it.
        // The casts matter because the two bases sit at different addresses within the object, and
        // a void pointer would lose that difference.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions)) {
            *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        } else if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions4)) {
            *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // The pointer handed out is a new reference, which the caller gives back with Release.
        AddRef();
        return S_OK;
    }
    // This one override serves both bases, so references taken through either interface share one
    // count.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The result of the atomic decrement is kept in a local: only one thread can see zero, and
        // m_references must not be read again after the delete.
        const ULONG left = --m_references;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy_for_caller(m_arguments, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        return store(value, m_arguments);
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
        return copy_for_caller(m_language, value);
    }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        return store(value, m_language);
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_for_caller(m_target_version, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
        return store(value, m_target_version);
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (allow == nullptr) {
            return E_POINTER;
        }
        *allow = m_single_sign_on;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
        m_single_sign_on = allow;
        return S_OK;
    }

    // Hands out an array of one registration. The caller owns both the array, freed with
    // CoTaskMemFree, and the reference inside it. The count stays zero until the entry is filled
    // in, so a failed allocation leaves an empty answer.
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
        UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
        if (count == nullptr || registrations == nullptr) {
            return E_POINTER;
        }
        *count = 0;
        *registrations = static_cast<ICoreWebView2CustomSchemeRegistration**>(
            ::CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
        if (*registrations == nullptr) {
            return E_OUTOFMEMORY;
        }
        // This reference is the caller's. The object keeps its own in m_schemes, so the method can
        // be called repeatedly.
        m_schemes->AddRef();
        (*registrations)[0] = m_schemes.get();
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
        return E_NOTIMPL;
    }

  private:
    // Private, so that the object can only end through Release and cannot be placed on the stack.
    ~EnvironmentOptions() = default;

    // Null means "unset", as the empty text does: no getter ever answers null.
    static HRESULT store(LPCWSTR value, std::wstring& field) {
        field = value != nullptr ? value : L"";
        return S_OK;
    }

    // Starts at one for the creator, whose reference make_environment_options passes to adopt.
    std::atomic<ULONG> m_references{1};
    std::wstring m_arguments;
    std::wstring m_language;
    std::wstring m_target_version{target_browser_version};
    BOOL m_single_sign_on = FALSE;
    ComRef<ICoreWebView2CustomSchemeRegistration> m_schemes;
};

} // namespace

ComRef<ICoreWebView2EnvironmentOptions> make_environment_options() {
    return ComRef<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions());
}

} // namespace halvorin::webview2
