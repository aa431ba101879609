#pragma once

#include "com_object.h"

#include <array>

namespace halvorin::standin {

// The web view's settings up to the third generation (the user agent of the second is not
// answered); every one starts on, as in the runtime, and each change is logged as
// {"event":"setting","name":...,"value":...}.
class Settings final : public ComObject<Settings, ICoreWebView2Settings3> {
  public:
    static constexpr std::string_view name = "Settings";
    static bool answers(REFIID iid) {
        return IsEqualIID(iid, IID_ICoreWebView2Settings) ||
               IsEqualIID(iid, IID_ICoreWebView2Settings2) ||
               IsEqualIID(iid, IID_ICoreWebView2Settings3);
    }
    static void fill(Table& table);

    enum Property : std::size_t {
        IsScriptEnabled,
        IsWebMessageEnabled,
        AreDefaultScriptDialogsEnabled,
        IsStatusBarEnabled,
        AreDevToolsEnabled,
        AreDefaultContextMenusEnabled,
        AreHostObjectsAllowed,
        IsZoomControlEnabled,
        IsBuiltInErrorPageEnabled,
        AreBrowserAcceleratorKeysEnabled,
        // Not a setting: as the last enumerator it equals the number of those before it, 9, and
        // sizes the arrays.
        PropertyCount
    };

  private:
    template <Property P>
    static HRESULT STDMETHODCALLTYPE read(ICoreWebView2Settings3* self, BOOL* value) {
        return give(of(self).m_values[P], value);
    }
    template <Property P>
    static HRESULT STDMETHODCALLTYPE write(ICoreWebView2Settings3* self, BOOL value) {
        of(self).m_values[P] = value;
        note_change(P, value != FALSE);
        return S_OK;
    }
    static void note_change(Property property, bool value);

    std::array<BOOL, PropertyCount> m_values{TRUE, TRUE, TRUE, TRUE, TRUE,
                                             TRUE, TRUE, TRUE, TRUE, TRUE};
};

} // namespace halvorin::standin
