/*
 * Lets the operator choose where a download goes without holding up the runtime's event.
 * on_download takes a deferral, queues the download and posts a message to the window; on that
 * message ask_next shows the dialog, writes the answer into the event's arguments and completes
 * the deferral. The queue and m_asking are plain members, so everything has to run on the window's
 * thread.
 */
#include "platform/windows/webview2_downloads.h"

#include "platform/web_shell/download_name.h"
#include "platform/windows/folders_windows.h"
#include "platform/windows/utf16.h"

#include <optional>
#include <shobjidl.h>
#include <string>

namespace halvorin::webview2 {

namespace {

// The engine's suggestion is a whole path; the rule keeps its last component.
std::wstring offered_name(ICoreWebView2DownloadStartingEventArgs* args) {
    CoTaskText suggested;
    args->get_ResultFilePath(suggested.put());
    return utf16_from_utf8(web_shell::download_file_name(suggested.utf8()));
}

void start_in_downloads(IFileSaveDialog* dialog) {
    const auto folder = WindowsFolders().downloads();
    // Without a folder the dialog starts wherever the system chooses.
    if (!folder) {
        return;
    }
    ComRef<IShellItem> item;
    if (SUCCEEDED(::SHCreateItemFromParsingName(folder->c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(item.put())))) {
        dialog->SetFolder(item.get());
    }
}

// The chosen path, or nothing when the operator cancels or the dialog cannot open.
std::optional<std::wstring> ask_for_path(HWND owner, const std::wstring& name) {
    ComRef<IFileSaveDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFileSaveDialog, reinterpret_cast<void**>(dialog.put())))) {
        return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    // Added to the dialog's own defaults. Only file system items can be chosen, so that a path
    // exists to return, and the process keeps its current directory.
    dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR);
    dialog->SetTitle(utf16_from_utf8(web_shell::save_dialog_title).c_str());
    start_in_downloads(dialog.get());
    dialog->SetFileName(name.c_str());
    ComRef<IShellItem> chosen;
    CoTaskText path;
    // Show returns a failure on cancel too. The order matters: `chosen` is null until GetResult
    // succeeds.
    if (FAILED(dialog->Show(owner)) || FAILED(dialog->GetResult(chosen.put())) ||
        FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || path.view().empty()) {
        return std::nullopt;
    }
    return std::wstring(path.view());
}

} // namespace

// The window is stored before the handler is registered, since on_download posts to it. The
// handler holds a bare `this`, so the saver must outlive it.
Result<void> DownloadSaver::attach(ICoreWebView2* view, HWND window) {
    m_window = window;
    const auto view4 =
        ComRef<ICoreWebView2>::share(view).query<ICoreWebView2_4>(IID_ICoreWebView2_4);
    if (!view4) {
        return fail("the WebView2 runtime has no DownloadStarting event");
    }
    const auto handler = make_callback<ICoreWebView2DownloadStartingEventHandler,
                                       IID_ICoreWebView2DownloadStartingEventHandler>(
        [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
            return on_download(args);
        });
    EventRegistrationToken token{};
    const HRESULT result = view4->add_DownloadStarting(handler.get(), &token);
    if (FAILED(result)) {
        return fail("add_DownloadStarting failed: " + hresult_text(result));
    }
    return {};
}

HRESULT DownloadSaver::on_download(ICoreWebView2DownloadStartingEventArgs* args) {
    // The event only lends its arguments; a reference of our own keeps them until the dialog has
    // been answered.
    Waiting waiting{ComRef<ICoreWebView2DownloadStartingEventArgs>::share(args), {}};
    if (FAILED(args->GetDeferral(waiting.deferral.put())) ||
        !::PostMessageW(m_window, message, 0, 0)) {
        // Without a deferral or a message no turn would come for this download, so it is cancelled
        // at once.
        args->put_Cancel(TRUE);
        if (waiting.deferral) {
            waiting.deferral->Complete();
        }
        return S_OK;
    }
    // The message is already posted, but this thread cannot handle it before the handler returns.
    m_waiting.push_back(std::move(waiting));
    return S_OK;
}

void DownloadSaver::ask_next() {
    // The dialog's own message loop may bring the next download's turn: one dialog at a time.
    if (m_asking || m_waiting.empty()) {
        return;
    }
    // Out of the queue before the dialog opens, so that cancel_waiting, if it runs meanwhile, does
    // not complete the same deferral.
    const Waiting waiting = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_asking = true;
    const std::optional<std::wstring> path =
        ask_for_path(m_window, offered_name(waiting.args.get()));
    m_asking = false;
    if (path) {
        waiting.args->put_ResultFilePath(path->c_str());
        // Keeps the runtime's own download dialog from showing.
        waiting.args->put_Handled(TRUE);
    } else {
        waiting.args->put_Cancel(TRUE);
    }
    waiting.deferral->Complete();
    // A message that came during the dialog returned early at m_asking. If B arrives while A's
    // dialog is open, this new message is what brings B's turn.
    if (!m_waiting.empty()) {
        ::PostMessageW(m_window, message, 0, 0);
    }
}

void DownloadSaver::cancel_waiting() {
    for (const Waiting& waiting : m_waiting) {
        waiting.args->put_Cancel(TRUE);
        waiting.deferral->Complete();
    }
    m_waiting.clear();
}

} // namespace halvorin::webview2
