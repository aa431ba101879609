#include "platform/windows/webview2_file_chooser.h"

#include "platform/web_shell/file_chooser.h"
#include "platform/windows/utf16.h"

#include <optional>
#include <shobjidl.h>
#include <string>
#include <vector>

namespace halvorin::webview2 {

namespace {

void start_in(IFileDialog* dialog, const std::filesystem::path& folder) {
    ComRef<IShellItem> item;
    if (SUCCEEDED(::SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(item.put())))) {
        dialog->SetFolder(item.get());
    }
}

// The texts outlive the call that shows them.
struct TypeList {
    std::vector<std::wstring> labels;
    std::vector<std::wstring> patterns;
    std::vector<COMDLG_FILTERSPEC> specs;
};

TypeList type_list(const web_shell::FileChooser& chooser) {
    TypeList list;
    for (const web_shell::FileType& type : chooser.types) {
        std::string joined;
        for (const std::string& pattern :
             web_shell::type_patterns(type, web_shell::LetterCase::AsWritten)) {
            joined += (joined.empty() ? "" : ";") + pattern;
        }
        list.labels.push_back(utf16_from_utf8(type.label));
        list.patterns.push_back(utf16_from_utf8(joined));
    }
    for (std::size_t i = 0; i < list.labels.size(); ++i) {
        list.specs.push_back({list.labels[i].c_str(), list.patterns[i].c_str()});
    }
    return list;
}

ComRef<IFileDialog> new_dialog(const web_shell::FileChooser& chooser) {
    ComRef<IFileDialog> dialog;
    const bool saving = chooser.action == web_shell::ChooserAction::Save;
    if (FAILED(::CoCreateInstance(saving ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr,
                                  CLSCTX_INPROC_SERVER, IID_IFileDialog,
                                  reinterpret_cast<void**>(dialog.put())))) {
        return {};
    }
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    options |= FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
    options |= saving ? FOS_OVERWRITEPROMPT : FOS_FILEMUSTEXIST;
    dialog->SetOptions(options);
    return dialog;
}

// The chosen file, or nothing when the operator cancels or the dialog cannot open.
std::optional<std::string> ask(HWND owner, const web_shell::FileChooser& chooser,
                               const std::string& arguments_json) {
    ComRef<IFileDialog> dialog = new_dialog(chooser);
    if (!dialog) {
        return std::nullopt;
    }
    dialog->SetTitle(utf16_from_utf8(chooser.title).c_str());
    const TypeList types = type_list(chooser);
    if (!types.specs.empty()) {
        dialog->SetFileTypes(static_cast<UINT>(types.specs.size()), types.specs.data());
    }
    if (chooser.action == web_shell::ChooserAction::Save) {
        dialog->SetFileName(utf16_from_utf8(chooser.suggested_name).c_str());
        // A name typed without an extension gets the one of the type in force.
        if (!chooser.types.empty()) {
            const auto first =
                web_shell::type_patterns(chooser.types[0], web_shell::LetterCase::AsWritten);
            if (!first.empty()) {
                dialog->SetDefaultExtension(utf16_from_utf8(first[0].substr(2)).c_str());
            }
        }
    }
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

void FileChooser::request(web_shell::ShellRequest request) {
    m_waiting.push_back(std::move(request));
    ::PostMessageW(m_window, message, 0, 0);
}

std::optional<std::string> FileChooser::answer_next() {
    // The dialog's own message loop may bring the next request's turn: one dialog at a time.
    if (m_asking || m_waiting.empty()) {
        return std::nullopt;
    }
    const web_shell::ShellRequest request = std::move(m_waiting.front());
    m_waiting.pop_front();
    std::optional<std::string> path;
    if (const auto* chooser = web_shell::file_chooser_for(request.command)) {
        m_asking = true;
        path = ask(m_window, *chooser, request.arguments_json);
        m_asking = false;
    }
    if (!m_waiting.empty()) {
        ::PostMessageW(m_window, message, 0, 0);
    }
    return web_shell::shell_reply(request, web_shell::chosen_path_value(path));
}

} // namespace halvorin::webview2
