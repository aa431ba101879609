/*
 * Answers the shell's calls on a starting download by filling two function tables with lambdas
 * that turn the interface pointer back into its object through `of`. The getters hand out what the
 * raiser supplied, and the setters leave the shell's decision in fields that the accessors in the
 * header read. Those are worth reading once `Pending` has settled, since a deferral lets the shell
 * decide after its handler has returned.
 */
#include "download_events.h"

namespace halvorin::standin {

void DownloadOperation::fill(Table& table) {
    table.get_Uri = [](ICoreWebView2DownloadOperation* self, LPWSTR* uri) {
        return give_text(of(self).m_facts.uri, uri);
    };
    table.get_MimeType = [](ICoreWebView2DownloadOperation* self, LPWSTR* type) {
        return give_text(of(self).m_facts.mime_type, type);
    };
    table.get_ContentDisposition = [](ICoreWebView2DownloadOperation* self, LPWSTR* text) {
        return give_text(of(self).m_facts.content_disposition, text);
    };
    table.get_ResultFilePath = [](ICoreWebView2DownloadOperation* self, LPWSTR* path) {
        return give_text(of(self).m_facts.result_file_path, path);
    };
    // The state follows from the `cancelled` flag alone: in progress until Cancel, interrupted
    // afterwards.
    table.get_State = [](ICoreWebView2DownloadOperation* self, COREWEBVIEW2_DOWNLOAD_STATE* state) {
        return give(of(self).cancelled ? COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED
                                       : COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS,
                    state);
    };
    // These subscriptions go to the shared stubs and not to a `Handlers` list, so the shell learns
    // of a cancelled state by asking get_State.
    table.add_StateChanged = &ignore_handler;
    table.remove_StateChanged = &ignore_removal;
    table.add_BytesReceivedChanged = &ignore_handler;
    table.remove_BytesReceivedChanged = &ignore_removal;
    table.add_EstimatedEndTimeChanged = &ignore_handler;
    table.remove_EstimatedEndTimeChanged = &ignore_removal;
    table.Cancel = [](ICoreWebView2DownloadOperation* self) {
        of(self).cancelled = true;
        return S_OK;
    };
}

void DownloadStartingArgs::fill(Table& table) {
    table.get_DownloadOperation = [](ICoreWebView2DownloadStartingEventArgs* self,
                                     ICoreWebView2DownloadOperation** operation) {
        return give_ref(of(self).m_operation->get(), operation);
    };
    table.get_Cancel = [](ICoreWebView2DownloadStartingEventArgs* self, BOOL* cancel) {
        return give(of(self).m_cancel, cancel);
    };
    table.put_Cancel = [](ICoreWebView2DownloadStartingEventArgs* self, BOOL cancel) {
        // Kept apart from the operation's flag: putting FALSE here does not revive a download that
        // the operation's Cancel has ended.
        of(self).m_cancel = cancel;
        return S_OK;
    };
    table.get_ResultFilePath = [](ICoreWebView2DownloadStartingEventArgs* self, LPWSTR* path) {
        return give_text(of(self).m_result_file_path, path);
    };
    table.put_ResultFilePath = [](ICoreWebView2DownloadStartingEventArgs* self,
                                  LPCWSTR path) -> HRESULT {
        // Turned down before the assignment, because assigning a null pointer to a wstring is
        // undefined; the earlier path stays in force.
        if (path == nullptr) {
            return E_INVALIDARG;
        }
        // Changes the path of the arguments alone; the operation goes on reporting the one in its
        // facts.
        of(self).m_result_file_path = path;
        return S_OK;
    };
    table.get_Handled = [](ICoreWebView2DownloadStartingEventArgs* self, BOOL* handled) {
        return give(of(self).m_handled, handled);
    };
    table.put_Handled = [](ICoreWebView2DownloadStartingEventArgs* self, BOOL handled) {
        of(self).m_handled = handled;
        return S_OK;
    };
    table.GetDeferral = [](ICoreWebView2DownloadStartingEventArgs* self,
                           ICoreWebView2Deferral** deferral) {
        return give_deferral(of(self).m_pending, deferral);
    };
}

} // namespace halvorin::standin
