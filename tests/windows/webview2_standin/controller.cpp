/*
 * Plays the controller that hosts a web view in a window. Building one creates the view and
 * publishes both view and parent window in the shared session, where the steps find them. The
 * shell's later calls update this object, keep the session in line and are mostly logged.
 */
#include "controller.h"

#include "log.h"
#include "session.h"
#include "web_view.h"

namespace halvorin::standin {

Controller::Controller(HWND parent) : m_parent(parent) {
    auto* view = new WebView();
    // Takes over the view's first reference without adding one; the session's copy below adds a
    // second, so the view lives until both are gone.
    m_web_view = Ref<ICoreWebView2>::adopt(view->sender());
    session().parent = parent;
    session().view = m_web_view;
}

void Controller::fill(Table& table) {
    table.get_CoreWebView2 = [](ICoreWebView2Controller* self, ICoreWebView2** view) -> HRESULT {
        if (of(self).m_closed) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        }
        // The caller receives a reference of its own and must release it.
        return give_ref(of(self).m_web_view.get(), view);
    };
    table.get_Bounds = [](ICoreWebView2Controller* self, RECT* bounds) {
        return give(of(self).m_bounds, bounds);
    };
    table.put_Bounds = [](ICoreWebView2Controller* self, RECT bounds) {
        of(self).m_bounds = bounds;
        record({{"event", "bounds"},
                {"rect", {bounds.left, bounds.top, bounds.right, bounds.bottom}}});
        return S_OK;
    };
    table.get_IsVisible = [](ICoreWebView2Controller* self, BOOL* visible) {
        return give(of(self).m_visible, visible);
    };
    table.put_IsVisible = [](ICoreWebView2Controller* self, BOOL visible) {
        of(self).m_visible = visible;
        // Any nonzero BOOL is logged as true, while the getter returns the value as it was given.
        record({{"event", "visible"}, {"value", visible != FALSE}});
        return S_OK;
    };
    table.get_ParentWindow = [](ICoreWebView2Controller* self, HWND* parent) {
        return give(of(self).m_parent, parent);
    };
    table.put_ParentWindow = [](ICoreWebView2Controller* self, HWND parent) {
        of(self).m_parent = parent;
        // Later resize and close steps act on the session's window, so it must follow the move.
        session().parent = parent;
        record({{"event", "parent_window"}});
        return S_OK;
    };
    table.MoveFocus = [](ICoreWebView2Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
        record({{"event", "focus"}, {"reason", reason}});
        return S_OK;
    };
    table.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller*) { return S_OK; };
    table.Close = [](ICoreWebView2Controller* self) {
        of(self).m_closed = true;
        // Makes run_step answer further page steps with "no_web_view"; m_closed does the same for
        // the getter above.
        session().closed = true;
        record({{"event", "controller_closed"}});
        return S_OK;
    };
    table.add_ZoomFactorChanged = &ignore_handler;
    table.remove_ZoomFactorChanged = &ignore_removal;
    table.add_MoveFocusRequested = &ignore_handler;
    table.remove_MoveFocusRequested = &ignore_removal;
    table.add_GotFocus = &ignore_handler;
    table.remove_GotFocus = &ignore_removal;
    table.add_LostFocus = &ignore_handler;
    table.remove_LostFocus = &ignore_removal;
    table.add_AcceleratorKeyPressed = &ignore_handler;
    table.remove_AcceleratorKeyPressed = &ignore_removal;
}

} // namespace halvorin::standin
