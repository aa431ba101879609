// The entry point that the shell finds in EBWebView\x64\EmbeddedBrowserWebView.dll, and the
// environment it hands back.

#include "com_object.h"
#include "controller.h"
#include "log.h"
#include "resource_events.h"
#include "session.h"
#include "steps.h"
#include "ui_thread.h"

#include <string>

namespace halvorin::standin {

namespace {

constexpr std::wstring_view runtime_version = L"131.0.2903.40";
// What the runtime answers when its browser process cannot start.
const HRESULT refused = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// A missing variable and an empty one both come back as an empty string, which the callers treat
// as "not set".
std::wstring environment_variable(const wchar_t* name) {
    // 32767 characters is the longest value Windows allows for a variable, so one call is enough.
    std::wstring value(32767, L'\0');
    const DWORD length =
        ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // On success the length leaves out the terminator: "start" gives 5 and the buffer shrinks to
    // those 5 characters. Failure gives 0, and a buffer too small gives the size needed, which is
    // not below value.size(), so that case ends empty too.
    value.resize(length < value.size() ? length : 0);
    return value;
}

// A text that the shell allocated for us.
std::string take_text(LPWSTR text) {
    // Copied before the memory is freed. A null text becomes an empty string, and CoTaskMemFree
    // accepts null.
    std::string taken = utf8(text);
    ::CoTaskMemFree(text);
    return taken;
}

// Asks an object for another of its interfaces. A null object and a refused interface both give an
// empty Ref, so callers can test the result in an `if`.
template <typename Interface>
Ref<Interface> query(IUnknown* object, REFIID iid) {
    Interface* answer = nullptr;
    if (object == nullptr ||
        FAILED(object->lpVtbl->QueryInterface(object, iid, reinterpret_cast<void**>(&answer)))) {
        return {};
    }
    // QueryInterface has already added a reference for the caller; adopting takes that one over,
    // where sharing would add a second and leak the object.
    return Ref<Interface>::adopt(answer);
}

nlohmann::json scheme_facts(ICoreWebView2CustomSchemeRegistration* scheme) {
    // The results of the three getters are not checked, so these starting values are what gets
    // logged when a getter fails without writing.
    LPWSTR name = nullptr;
    BOOL secure = FALSE;
    BOOL authority = FALSE;
    scheme->lpVtbl->get_SchemeName(scheme, &name);
    scheme->lpVtbl->get_TreatAsSecure(scheme, &secure);
    scheme->lpVtbl->get_HasAuthorityComponent(scheme, &authority);
    nlohmann::json origins = nlohmann::json::array();
    UINT32 count = 0;
    LPWSTR* list = nullptr;
    // The shell allocates both the array and the strings in it: take_text frees the strings one by
    // one, then the array itself goes.
    if (SUCCEEDED(scheme->lpVtbl->GetAllowedOrigins(scheme, &count, &list)) && list != nullptr) {
        for (UINT32 i = 0; i < count; ++i) {
            origins.push_back(take_text(list[i]));
        }
        ::CoTaskMemFree(list);
    }
    return {{"name", take_text(name)},
            {"secure", secure != FALSE},
            {"authority", authority != FALSE},
            {"origins", origins}};
}

// The options as the runtime reads them: the first generation, then the one with schemes.
nlohmann::json options_facts(IUnknown* options) {
    // "schemes" stays null when the options lack the fourth interface or its call fails, and
    // becomes an array otherwise. A test can thus tell null, no answer, from [], an answer with no
    // schemes.
    nlohmann::json facts = {{"given", options != nullptr}, {"schemes", nullptr}};
    if (auto first =
            query<ICoreWebView2EnvironmentOptions>(options, IID_ICoreWebView2EnvironmentOptions)) {
        LPWSTR text = nullptr;
        first->lpVtbl->get_TargetCompatibleBrowserVersion(first.get(), &text);
        facts["target_version"] = take_text(text);
        // take_text has freed the previous string. Without this reset, a getter that fails without
        // writing would leave the old pointer to be freed a second time.
        text = nullptr;
        first->lpVtbl->get_AdditionalBrowserArguments(first.get(), &text);
        facts["arguments"] = take_text(text);
        text = nullptr;
        first->lpVtbl->get_Language(first.get(), &text);
        facts["language"] = take_text(text);
    }
    if (auto fourth = query<ICoreWebView2EnvironmentOptions4>(
            options, IID_ICoreWebView2EnvironmentOptions4)) {
        UINT32 count = 0;
        ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
        if (SUCCEEDED(
                fourth->lpVtbl->GetCustomSchemeRegistrations(fourth.get(), &count, &schemes))) {
            facts["schemes"] = nlohmann::json::array();
            for (UINT32 i = 0; i < count && schemes != nullptr; ++i) {
                facts["schemes"].push_back(scheme_facts(schemes[i]));
                // The array hands over one reference to each registration, so it is released once
                // its facts are taken and before the array is freed.
                schemes[i]->lpVtbl->Release(schemes[i]);
            }
            ::CoTaskMemFree(schemes);
        }
    }
    return facts;
}

class Environment final : public ComObject<Environment, ICoreWebView2Environment> {
  public:
    static constexpr std::string_view name = "Environment";
    static bool answers(REFIID iid) { return IsEqualIID(iid, IID_ICoreWebView2Environment); }

    static void fill(Table& table) {
        // Creates the controller in two stages: a bad argument fails the call itself, while
        // success or a staged refusal reaches the handler later through `later`.
        table.CreateCoreWebView2Controller =
            [](ICoreWebView2Environment*, HWND parent,
               ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) -> HRESULT {
            if (done == nullptr) {
                return E_POINTER;
            }
            if (::IsWindow(parent) == FALSE) {
                record({{"event", "controller_refused"}});
                return E_INVALIDARG;
            }
            nlohmann::json facts = window_facts(parent);
            facts["event"] = "controller";
            // Recorded before the refusal is looked at, so a creation that is about to be refused
            // leaves its "controller" line too.
            record(facts);
            using Handler = ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
            if (session().refusal == L"controller") {
                // The lambda holds its own reference to the handler, since the shell may drop its
                // reference as soon as this call returns. S_OK below says only that the request
                // was taken; the failure travels in the completion.
                later([done = Ref<Handler>::share(done)] {
                    done->lpVtbl->Invoke(done.get(), refused, nullptr);
                });
                return S_OK;
            }
            // Adopts the reference that `new` left. The copy in the lambda keeps the controller
            // alive until the completion has run; after that it lives on the references the shell
            // took.
            auto controller = Ref<ICoreWebView2Controller>::adopt((new Controller(parent))->get());
            later([done = Ref<Handler>::share(done), controller] {
                done->lpVtbl->Invoke(done.get(), S_OK, controller.get());
            });
            return S_OK;
        };
        table.CreateWebResourceResponse = [](ICoreWebView2Environment*, IStream* content,
                                             int status, LPCWSTR reason, LPCWSTR headers,
                                             ICoreWebView2WebResourceResponse** out) -> HRESULT {
            if (out == nullptr) {
                return E_POINTER;
            }
            auto* response = new WebResourceResponse();
            response->content = Ref<IStream>::share(content);
            response->status = status;
            // A null text becomes an empty one, because a wstring cannot be assigned from a null
            // pointer.
            response->reason = reason != nullptr ? reason : L"";
            response->headers = headers != nullptr ? headers : L"";
            *out = response->get();
            return S_OK;
        };
        table.get_BrowserVersionString = [](ICoreWebView2Environment*, LPWSTR* version) {
            return give_text(runtime_version, version);
        };
        table.add_NewBrowserVersionAvailable = &ignore_handler;
        table.remove_NewBrowserVersionAvailable = &ignore_removal;
    }
};

} // namespace

} // namespace halvorin::standin

using namespace halvorin::standin;

// Like the runtime, it reads the options at once and answers later, from the message loop.
// HALVORIN_WEBVIEW2_STANDIN_REFUSE makes it fail as a broken runtime does: "start" at once,
// "environment" or "controller" in the completion of that object's creation.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool use_custom_loader, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    // The log is opened before anything is recorded, because `record` drops its fact while the
    // path is empty.
    open_log(environment_variable(L"HALVORIN_WEBVIEW2_STANDIN_LOG"));
    read_steps_from(environment_variable(L"HALVORIN_WEBVIEW2_STANDIN_STEPS"));
    session().refusal = environment_variable(L"HALVORIN_WEBVIEW2_STANDIN_REFUSE");
    // The options are read before the call returns, so no reference to them needs to be kept for
    // the later answer.
    nlohmann::json facts = options_facts(options);
    facts["event"] = "environment";
    facts["custom_loader"] = use_custom_loader;
    facts["runtime_type"] = runtime_type;
    facts["user_data_folder"] = utf8(user_data_folder);
    // Written ahead of the checks below, so a call with no handler or with the "start" refusal
    // still shows up in the log.
    record(facts);
    if (done == nullptr) {
        return E_POINTER;
    }
    // The one refusal that is returned directly: the handler is not invoked, and the calling
    // thread is not adopted.
    if (session().refusal == L"start") {
        return refused;
    }
    // Comes before the first `later`, whose work is to run from this thread's message loop.
    adopt_calling_thread();
    using Handler = ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
    if (session().refusal == L"environment") {
        later([done = Ref<Handler>::share(done)] {
            done->lpVtbl->Invoke(done.get(), refused, nullptr);
        });
        return S_OK;
    }
    // A refusal of "controller" passes through here: the environment is created normally, and its
    // CreateCoreWebView2Controller reads the same session value afterwards.
    auto environment = Ref<ICoreWebView2Environment>::adopt((new Environment())->get());
    later([done = Ref<Handler>::share(done), environment] {
        done->lpVtbl->Invoke(done.get(), S_OK, environment.get());
    });
    return S_OK;
}
