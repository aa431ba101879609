#pragma once

// The stand-in speaks the SDK's interfaces in their C form (the target defines CINTERFACE):
// an object is a table of plain functions, and a slot that no method fills answers E_NOTIMPL
// and says so in the log, so a shell that needs more than the stand-in offers is plain to see.

#include "platform/windows/windows_headers.h"

#include <WebView2.h>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace halvorin::standin {

void note_unimplemented(std::string_view table, std::size_t slot);
void note_no_interface(std::string_view object, REFIID iid);

template <typename Vtbl, std::size_t Slot>
HRESULT STDMETHODCALLTYPE unimplemented() {
    note_unimplemented(typeid(Vtbl).name(), Slot);
    return E_NOTIMPL;
}

// The x64 calling convention lets the caller clean up, so a stub without parameters can stand
// in any slot.
template <typename Vtbl, std::size_t... Slots>
Vtbl stub_table(std::index_sequence<Slots...>) {
    using Stub = HRESULT(STDMETHODCALLTYPE*)();
    const Stub stubs[] = {&unimplemented<Vtbl, Slots>...};
    static_assert(sizeof(stubs) == sizeof(Vtbl));
    Vtbl table{};
    std::memcpy(&table, stubs, sizeof table);
    return table;
}

// One stand-in object behind `Interface`. Self fills the slots it answers in a static
// `fill(Table&)`, names the interface IDs it answers in `answers(REFIID)` and itself in `name`,
// for the log. A newer generation of an interface extends the older one's table, so one table
// serves them all.
template <typename Self, typename Interface,
          typename Vtbl = std::remove_cvref_t<decltype(*std::declval<Interface>().lpVtbl)>>
class ComObject : public Interface {
  public:
    using Table = Vtbl;

    ComObject() { this->lpVtbl = &table(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    Interface* get() { return this; }
    template <typename Other>
    Other* as() {
        return reinterpret_cast<Other*>(static_cast<Interface*>(this));
    }
    ULONG add_ref() { return ++m_references; }
    ULONG release() {
        const ULONG left = --m_references;
        if (left == 0) {
            delete static_cast<Self*>(this);
        }
        return left;
    }

    static Self& of(Interface* object) { return *static_cast<Self*>(object); }

  protected:
    ~ComObject() = default;

  private:
    static const Vtbl& table() {
        static const Vtbl filled = [] {
            Vtbl slots = stub_table<Vtbl>(std::make_index_sequence<sizeof(Vtbl) / sizeof(void*)>());
            slots.QueryInterface = &query_interface;
            slots.AddRef = [](Interface* object) { return of(object).add_ref(); };
            slots.Release = [](Interface* object) { return of(object).release(); };
            Self::fill(slots);
            return slots;
        }();
        return filled;
    }

    static HRESULT STDMETHODCALLTYPE query_interface(Interface* object, REFIID iid, void** out) {
        if (out == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || Self::answers(iid)) {
            *out = object;
            of(object).add_ref();
            return S_OK;
        }
        *out = nullptr;
        note_no_interface(Self::name, iid);
        return E_NOINTERFACE;
    }

    std::atomic<ULONG> m_references{1};
};

// Holds one reference, to one of our objects or to one of the shell's.
template <typename Interface>
class Ref {
  public:
    Ref() = default;
    static Ref adopt(Interface* object) {
        Ref ref;
        ref.m_object = object;
        return ref;
    }
    static Ref share(Interface* object) {
        if (object != nullptr) {
            object->lpVtbl->AddRef(object);
        }
        return adopt(object);
    }
    Ref(const Ref& other) : Ref(share(other.m_object)) {}
    Ref(Ref&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~Ref() {
        if (m_object != nullptr) {
            m_object->lpVtbl->Release(m_object);
        }
    }
    Interface* get() const { return m_object; }
    Interface* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

  private:
    Interface* m_object = nullptr;
};

INT64 next_token();

// An event that the stand-in never raises: the registration is taken and forgotten.
template <typename Object, typename Handler>
HRESULT STDMETHODCALLTYPE ignore_handler(Object*, Handler* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) {
        return E_POINTER;
    }
    token->value = next_token();
    return S_OK;
}
template <typename Object>
HRESULT STDMETHODCALLTYPE ignore_removal(Object*, EventRegistrationToken) {
    return S_OK;
}

// A copy of `text` that the caller frees with CoTaskMemFree.
HRESULT give_text(std::wstring_view text, LPWSTR* out);

template <typename Value>
HRESULT give(Value value, Value* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = value;
    return S_OK;
}

// A new reference to `object` for the caller of a getter.
template <typename Interface>
HRESULT give_ref(Interface* object, Interface** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (object != nullptr) {
        object->lpVtbl->AddRef(object);
    }
    *out = object;
    return S_OK;
}

} // namespace halvorin::standin
