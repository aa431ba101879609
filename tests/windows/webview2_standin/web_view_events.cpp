/*
 * Fills the event part of the view's function table. For the events that steps can raise, add and
 * remove go to the matching Handlers member of the view that self points to, which the code
 * raising the event then reads. The remaining events get shared functions that accept a handler
 * without keeping it, so the shell can subscribe as it would to the real runtime. To make one of
 * those raisable, it needs a Handlers member and its own pair here.
 */
#include "web_view.h"

namespace halvorin::standin {

// The events that the steps raise keep their handlers; the rest are taken and forgotten.
void WebView::fill_events(Table& table) {
    // A lambda without captures converts to the plain function pointer that the table holds; the
    // view comes in through self.
    table.add_NavigationStarting = [](ICoreWebView2_4* self,
                                      ICoreWebView2NavigationStartingEventHandler* handler,
                                      EventRegistrationToken* token) {
        return of(self).navigation_starting.add(handler, token);
    };
    // The token goes back to the list that issued it, so add and remove of one event must name the
    // same member.
    table.remove_NavigationStarting = [](ICoreWebView2_4* self, EventRegistrationToken token) {
        return of(self).navigation_starting.remove(token);
    };
    // Comes after NavigationStarting in a load, and also reports loads that failed or were
    // cancelled.
    table.add_NavigationCompleted = [](ICoreWebView2_4* self,
                                       ICoreWebView2NavigationCompletedEventHandler* handler,
                                       EventRegistrationToken* token) {
        return of(self).navigation_completed.add(handler, token);
    };
    table.remove_NavigationCompleted = [](ICoreWebView2_4* self, EventRegistrationToken token) {
        return of(self).navigation_completed.remove(token);
    };
    // A handler alone is not enough to see a request: a filter must match it too, which
    // is_filtered decides from m_filters.
    table.add_WebResourceRequested = [](ICoreWebView2_4* self,
                                        ICoreWebView2WebResourceRequestedEventHandler* handler,
                                        EventRegistrationToken* token) {
        return of(self).web_resource_requested.add(handler, token);
    };
    table.remove_WebResourceRequested = [](ICoreWebView2_4* self, EventRegistrationToken token) {
        return of(self).web_resource_requested.remove(token);
    };
    // What the page posts reaches the shell here; the other direction goes through
    // PostWebMessageAsJson and PostWebMessageAsString.
    table.add_WebMessageReceived = [](ICoreWebView2_4* self,
                                      ICoreWebView2WebMessageReceivedEventHandler* handler,
                                      EventRegistrationToken* token) {
        return of(self).web_message_received.add(handler, token);
    };
    table.remove_WebMessageReceived = [](ICoreWebView2_4* self, EventRegistrationToken token) {
        return of(self).web_message_received.remove(token);
    };
    // Raised for links and scripts that ask for another window, where the shell can say that it
    // has handled the request itself.
    table.add_NewWindowRequested = [](ICoreWebView2_4* self,
                                      ICoreWebView2NewWindowRequestedEventHandler* handler,
                                      EventRegistrationToken* token) {
        return of(self).new_window_requested.add(handler, token);
    };
    table.remove_NewWindowRequested = [](ICoreWebView2_4* self, EventRegistrationToken token) {
        return of(self).new_window_requested.remove(token);
    };
    // Belongs to the fourth generation of the interface, which is why answers must accept that id
    // for the shell to get here.
    table.add_DownloadStarting = [](ICoreWebView2_4* self,
                                    ICoreWebView2DownloadStartingEventHandler* handler,
                                    EventRegistrationToken* token) {
        return of(self).download_starting.add(handler, token);
    };
    table.remove_DownloadStarting = [](ICoreWebView2_4* self, EventRegistrationToken token) {
        return of(self).download_starting.remove(token);
    };

    // The handler types differ from event to event, so the type of each table entry picks the
    // fitting form of ignore_handler. The removal entries all have the same signature.
    table.add_ContentLoading = &ignore_handler;
    table.remove_ContentLoading = &ignore_removal;
    table.add_SourceChanged = &ignore_handler;
    table.remove_SourceChanged = &ignore_removal;
    table.add_HistoryChanged = &ignore_handler;
    table.remove_HistoryChanged = &ignore_removal;
    table.add_FrameNavigationStarting = &ignore_handler;
    table.remove_FrameNavigationStarting = &ignore_removal;
    table.add_FrameNavigationCompleted = &ignore_handler;
    table.remove_FrameNavigationCompleted = &ignore_removal;
    table.add_ScriptDialogOpening = &ignore_handler;
    table.remove_ScriptDialogOpening = &ignore_removal;
    // Permission requests are not raised, so a handler given here has no influence on a test.
    table.add_PermissionRequested = &ignore_handler;
    table.remove_PermissionRequested = &ignore_removal;
    table.add_ProcessFailed = &ignore_handler;
    table.remove_ProcessFailed = &ignore_removal;
    table.add_DocumentTitleChanged = &ignore_handler;
    table.remove_DocumentTitleChanged = &ignore_removal;
    table.add_ContainsFullScreenElementChanged = &ignore_handler;
    table.remove_ContainsFullScreenElementChanged = &ignore_removal;
    table.add_WindowCloseRequested = &ignore_handler;
    table.remove_WindowCloseRequested = &ignore_removal;
    // This event and DOMContentLoaded came with the second generation of the interface.
    table.add_WebResourceResponseReceived = &ignore_handler;
    table.remove_WebResourceResponseReceived = &ignore_removal;
    table.add_DOMContentLoaded = &ignore_handler;
    table.remove_DOMContentLoaded = &ignore_removal;
    // From the fourth generation, like DownloadStarting, but without a list of its own.
    table.add_FrameCreated = &ignore_handler;
    table.remove_FrameCreated = &ignore_removal;
}

} // namespace halvorin::standin
