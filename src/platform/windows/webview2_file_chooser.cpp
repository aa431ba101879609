/*
 * Answers the page's requests for a file, one dialog at a time. request queues the request and
 * posts a message to the window; on that message answer_next takes the oldest one, shows the
 * dialog and returns the reply for the caller to post. The queue and m_asking have no lock, so
 * both belong on the window's thread.
 */
#include "platform/windows/webview2_file_chooser.h"

#include "platform/web_shell/client_chooser.h"
#include "platform/windows/utf16.h"

#include <optional>
#include <shobjidl.h>
#include <string>

namespace halvorin::webview2 {

namespace {

void start_in(IFileOpenDialog* dialog, const std::filesystem::path& folder) {
    ComRef<IShellItem> item;
    if (SUCCEEDED(::SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(item.put())))) {
        dialog->SetFolder(item.get());
    }
}

// The chosen file, or nothing when the operator cancels or the dialog cannot open.
std::optional<std::string> ask_for_client(HWND owner, const std::string& arguments_json) {
    ComRef<IFileOpenDialog> dialog;
    if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.put())))) {
        return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM |
                       FOS_NOCHANGEDIR);
    dialog->SetTitle(utf16_from_utf8(web_shell::choose_client_title).c_str());
    const COMDLG_FILTERSPEC types[] = {{L"프로그램 (*.exe)", L"*.exe"},
                                       {L"모든 파일 (*.*)", L"*.*"}};
    // The count must match the array above.
    dialog->SetFileTypes(2, types);
    // Without a folder, or with one the system cannot resolve, the dialog starts at its own
    // default place.
    if (const auto folder = web_shell::chooser_start_folder(arguments_json)) {
        start_in(dialog.get(), *folder);
    }
    ComRef<IShellItem> chosen;
    CoTaskText path;
    if (FAILED(dialog->Show(owner)) || FAILED(dialog->GetResult(chosen.put())) ||
        FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || path.view().empty()) {
        return std::nullopt;
    }
    return path.utf8();
}

} // namespace

// The window must be attached first: with a null window PostMessageW posts to the thread, and no
// window would receive the message.
void ClientFileChooser::request(web_shell::ShellRequest request) {
    m_waiting.push_back(std::move(request));
    ::PostMessageW(m_window, message, 0, 0);
}

std::optional<std::string> ClientFileChooser::answer_next() {
    // The dialog's own message loop may bring the next request's turn: one dialog at a time.
    if (m_asking || m_waiting.empty()) {
        return std::nullopt;
    }
    // Moved out first because the queue may change or be cleared while the dialog is open, and the
    // reply still needs the request.
    const web_shell::ShellRequest request = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_asking = true;
    const std::optional<std::string> path = ask_for_client(m_window, request.arguments_json);
    m_asking = false;
    // Messages that arrived during the dialog were used up by the m_asking check, so the next
    // request needs a new one.
    if (!m_waiting.empty()) {
        ::PostMessageW(m_window, message, 0, 0);
    }
    // A cancelled dialog gets a reply as well, so the page is not left waiting. An empty result
    // from this method means that no request was handled.
    return web_shell::shell_reply(request, web_shell::chosen_path_value(path));
}

} // namespace halvorin::webview2
