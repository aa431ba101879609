/*
 * Gives the shell its view of four page events by filling a function table for each kind of
 * arguments. What the raiser put in the constructor is read back through getters, and what the
 * shell decides is stored in the object, where the raiser finds it after the handlers have run. A
 * new-window request can also be held open with a deferral, so its decision may come later than
 * the handler's return.
 */
#include "page_events.h"

#include "log.h"

#include <nlohmann/json.hpp>

namespace halvorin::standin {

void WebMessageArgs::fill(Table& table) {
    table.get_Source = [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* source) {
        return give_text(of(self).m_source, source);
    };
    // The text is still JSON here: a message that is the string hi comes out with its quotation
    // marks.
    table.get_WebMessageAsJson = [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* json) {
        return give_text(of(self).m_json, json);
    };
    // As the runtime does: only a message that is a JSON string has a string form.
    table.TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs* self,
                                        LPWSTR* text) -> HRESULT {
        // With `false` as the last argument, malformed JSON does not throw but gives a discarded
        // value, which is not a string and so takes the same way out as an object or a number. An
        // exception must not cross into the shell through a COM call.
        const auto message = nlohmann::json::parse(utf8(of(self).m_json), nullptr, false);
        if (!message.is_string()) {
            // The out pointer is cleared on failure, so a caller that frees it regardless frees
            // null. For example, {"a":1} gives E_INVALIDARG and a null text, while "hi" in
            // quotation marks gives hi.
            if (text != nullptr) {
                *text = nullptr;
            }
            return E_INVALIDARG;
        }
        // nlohmann::json keeps strings as UTF-8, so the unquoted text is converted back to the
        // UTF-16 that COM strings use.
        return give_text(utf16(message.get<std::string>()), text);
    };
}

void NavigationStartingArgs::fill(Table& table) {
    table.get_Uri = [](ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* uri) {
        return give_text(of(self).m_uri, uri);
    };
    table.get_IsUserInitiated = [](ICoreWebView2NavigationStartingEventArgs* self, BOOL* user) {
        return give<BOOL>(of(self).m_user_initiated ? TRUE : FALSE, user);
    };
    table.get_IsRedirected = [](ICoreWebView2NavigationStartingEventArgs*, BOOL* redirected) {
        // Navigations are presented as direct ones, whatever their address.
        return give<BOOL>(FALSE, redirected);
    };
    table.get_Cancel = [](ICoreWebView2NavigationStartingEventArgs* self, BOOL* cancel) {
        return give(of(self).m_cancel, cancel);
    };
    table.put_Cancel = [](ICoreWebView2NavigationStartingEventArgs* self, BOOL cancel) {
        // The value is kept as it came, and `cancelled` counts anything but FALSE; the last put
        // before the raiser looks is the one that holds.
        of(self).m_cancel = cancel;
        return S_OK;
    };
    table.get_NavigationId = [](ICoreWebView2NavigationStartingEventArgs* self, UINT64* id) {
        return give(of(self).m_navigation, id);
    };
}

void NavigationCompletedArgs::fill(Table& table) {
    table.get_IsSuccess = [](ICoreWebView2NavigationCompletedEventArgs* self, BOOL* success) {
        return give<BOOL>(of(self).m_success ? TRUE : FALSE, success);
    };
    table.get_WebErrorStatus = [](ICoreWebView2NavigationCompletedEventArgs* self,
                                  COREWEBVIEW2_WEB_ERROR_STATUS* status) {
        // A failed navigation has one fixed reason, an aborted connection. A successful one
        // answers UNKNOWN, so get_IsSuccess is what tells the two apart.
        return give(of(self).m_success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                                       : COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
                    status);
    };
    table.get_NavigationId = [](ICoreWebView2NavigationCompletedEventArgs* self, UINT64* id) {
        return give(of(self).m_navigation, id);
    };
}

void NewWindowArgs::fill(Table& table) {
    table.get_Uri = [](ICoreWebView2NewWindowRequestedEventArgs* self, LPWSTR* uri) {
        return give_text(of(self).m_uri, uri);
    };
    table.put_NewWindow = [](ICoreWebView2NewWindowRequestedEventArgs* self,
                             ICoreWebView2* window) {
        // Takes a reference of its own, so the window stays valid after the shell has released its
        // pointer; a second put replaces the first.
        of(self).m_new_window = Ref<ICoreWebView2>::share(window);
        return S_OK;
    };
    table.get_NewWindow = [](ICoreWebView2NewWindowRequestedEventArgs* self,
                             ICoreWebView2** window) {
        return give_ref(of(self).m_new_window.get(), window);
    };
    table.put_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* self, BOOL handled) {
        of(self).m_handled = handled;
        return S_OK;
    };
    table.get_Handled = [](ICoreWebView2NewWindowRequestedEventArgs* self, BOOL* handled) {
        return give(of(self).m_handled, handled);
    };
    table.get_IsUserInitiated = [](ICoreWebView2NewWindowRequestedEventArgs* self, BOOL* user) {
        return give<BOOL>(of(self).m_user_initiated ? TRUE : FALSE, user);
    };
    table.GetDeferral = [](ICoreWebView2NewWindowRequestedEventArgs* self,
                           ICoreWebView2Deferral** deferral) {
        // The deferral adds a hold to the same `Pending` that the raiser waits on, so m_handled
        // and m_new_window may still change until it completes.
        return give_deferral(of(self).m_pending, deferral);
    };
}

} // namespace halvorin::standin
