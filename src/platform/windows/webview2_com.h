#pragma once

#include "platform/windows/windows_headers.h"

#include <WebView2.h>
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

// The little COM that the WebView2 glue needs, written by hand for want of WRL under mingw.
namespace halvorin::webview2 {

// Holds one reference to a COM object.
template <typename Interface>
class ComRef {
  public:
    ComRef() = default;
    // Takes over a reference that the caller already owns.
    static ComRef adopt(Interface* object) {
        ComRef ref;
        ref.m_object = object;
        return ref;
    }
    // Takes a reference of its own to an object that the caller only lends.
    static ComRef share(Interface* object) {
        if (object != nullptr) {
            object->AddRef();
        }
        return adopt(object);
    }
    ComRef(const ComRef& other) : m_object(other.m_object) {
        if (m_object != nullptr) {
            m_object->AddRef();
        }
    }
    ComRef(ComRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ComRef& operator=(ComRef other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~ComRef() { reset(); }

    Interface* get() const { return m_object; }
    Interface* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // For the out parameter of a call that hands over a new reference.
    Interface** put() {
        reset();
        return &m_object;
    }
    void reset() {
        if (m_object != nullptr) {
            std::exchange(m_object, nullptr)->Release();
        }
    }

    template <typename Other>
    ComRef<Other> query(const IID& iid) const {
        ComRef<Other> other;
        if (m_object != nullptr) {
            m_object->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
        }
        return other;
    }

  private:
    Interface* m_object = nullptr;
};

// Reference counting for one object that implements `Interface` and nothing more.
template <typename Interface, const IID& Iid>
class ComObject : public Interface {
  public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Iid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_references;
        if (left == 0) {
            delete this;
        }
        return left;
    }

  private:
    std::atomic<ULONG> m_references{1};
};

template <typename Interface, const IID& Iid, typename Invoke = decltype(&Interface::Invoke)>
class Callback;

// One completion or event handler: its Invoke calls a function. WebView2 calls every one of
// them on the window's thread.
template <typename Interface, const IID& Iid, typename... Args>
class Callback<Interface, Iid, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public ComObject<Interface, Iid> {
  public:
    using Function = std::function<HRESULT(Args...)>;
    explicit Callback(Function function) : m_function(std::move(function)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return m_function(args...); }

  private:
    Function m_function;
};

template <typename Interface, const IID& Iid>
ComRef<Interface> make_callback(typename Callback<Interface, Iid>::Function function) {
    return ComRef<Interface>::adopt(new Callback<Interface, Iid>(std::move(function)));
}

// A text that the runtime allocated and that we free.
class CoTaskText {
  public:
    CoTaskText() = default;
    CoTaskText(const CoTaskText&) = delete;
    CoTaskText& operator=(const CoTaskText&) = delete;
    ~CoTaskText() { ::CoTaskMemFree(m_text); }

    LPWSTR* put() {
        ::CoTaskMemFree(std::exchange(m_text, nullptr));
        return &m_text;
    }
    std::wstring_view view() const { return m_text != nullptr ? m_text : L""; }
    std::string utf8() const;

  private:
    LPWSTR m_text = nullptr;
};

// "0x80070002", for the messages that name a failed call.
std::string hresult_text(HRESULT result);

// A copy that the runtime will free with CoTaskMemFree.
HRESULT copy_for_caller(std::wstring_view text, LPWSTR* out);

} // namespace halvorin::webview2
