#include "com_object.h"

#include "log.h"

#include <cctype>

namespace halvorin::standin {

namespace {

// The compiler's name of a table type without its length prefix: "ICoreWebView2_4Vtbl".
std::string_view readable(std::string_view mangled) {
    // "19ICoreWebView2_4Vtbl" loses its "19"; digits further in stay. The cast keeps isdigit
    // defined for negative char values.
    while (!mangled.empty() && std::isdigit(static_cast<unsigned char>(mangled.front())) != 0) {
        mangled.remove_prefix(1);
    }
    return mangled;
}

} // namespace

void note_unimplemented(std::string_view table, std::size_t slot) {
    record({{"event", "unimplemented"}, {"interface", readable(table)}, {"slot", slot}});
}

void note_no_interface(std::string_view object, REFIID iid) {
    wchar_t text[64] = {};
    ::StringFromGUID2(iid, text, 64);
    record({{"event", "no_interface"}, {"object", object}, {"iid", utf8(text)}});
}

INT64 next_token() {
    static INT64 last = 0;
    return ++last;
}

HRESULT give_text(std::wstring_view text, LPWSTR* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (*out == nullptr) {
        return E_OUTOFMEMORY;
    }
    // A view need not end in a null, so the terminator is written separately.
    std::memcpy(*out, text.data(), text.size() * sizeof(wchar_t));
    (*out)[text.size()] = L'\0';
    return S_OK;
}

} // namespace halvorin::standin
