#pragma once

#include "com_object.h"

namespace halvorin::standin {

// The controller of the one web view, inside the shell's window.
class Controller final : public ComObject<Controller, ICoreWebView2Controller> {
  public:
    static constexpr std::string_view name = "Controller";
    explicit Controller(HWND parent);
    static bool answers(REFIID iid) { return IsEqualIID(iid, IID_ICoreWebView2Controller); }
    static void fill(Table& table);

  private:
    HWND m_parent;
    Ref<ICoreWebView2> m_web_view;
    RECT m_bounds{};
    BOOL m_visible = TRUE;
    bool m_closed = false;
};

} // namespace halvorin::standin
