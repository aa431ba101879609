#include "platform/web_shell/bridge_messages.h"
#include "platform/web_shell/file_chooser.h"
#include "platform/web_shell/page_origin.h"
#include "platform/windows/utf16.h"
#include "platform/windows/webview2_page.h"

#include <string>

namespace halvorin::webview2 {

namespace {

// The call runs before the handler returns: one at a time, on the window's thread.
void answer(ICoreWebView2* view, ICoreWebView2WebMessageReceivedEventArgs* args,
            const CommandHandler& handler, const ShellRequests& shell_requests) {
    CoTaskText source;
    CoTaskText message;
    if (FAILED(args->get_Source(source.put())) ||
        FAILED(args->get_WebMessageAsJson(message.put()))) {
        return;
    }
    const auto origin = web_shell::is_own_page(source.utf8()) ? web_shell::MessageSource::OwnPage
                                                              : web_shell::MessageSource::Elsewhere;
    if (auto request = web_shell::shell_request_in(message.utf8(), origin,
                                                   web_shell::is_file_chooser_request)) {
        shell_requests(std::move(*request));
        return;
    }
    const std::string reply = web_shell::answer_bridge_message(message.utf8(), origin, handler);
    if (!reply.empty()) {
        view->PostWebMessageAsJson(utf16_from_utf8(reply).c_str());
    }
}

} // namespace

// The handler is kept as a bare pointer and used at each message, so it must not be null and must
// outlive the listener.
Result<void> install_bridge(ICoreWebView2* view, const CommandHandler* handler,
                            ShellRequests shell_requests, std::function<void()> registered) {
    const auto received = make_callback<ICoreWebView2WebMessageReceivedEventHandler,
                                        IID_ICoreWebView2WebMessageReceivedEventHandler>(
        [handler, shell_requests = std::move(shell_requests)](
            ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
            answer(sender, args, *handler, shell_requests);
            return S_OK;
        });
    EventRegistrationToken token{};
    HRESULT result = view->add_WebMessageReceived(received.get(), &token);
    if (FAILED(result)) {
        return fail("add_WebMessageReceived failed: " + hresult_text(result));
    }
    // Without the script the page cannot work; it loads all the same and says so itself.
    const auto added =
        make_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            [registered = std::move(registered)](HRESULT, LPCWSTR) {
                registered();
                return S_OK;
            });
    const std::wstring script = utf16_from_utf8(web_shell::message_bridge_script());
    // This only starts the registration. Documents created before it completes lack the script, so
    // the first navigation should wait for `registered`.
    result = view->AddScriptToExecuteOnDocumentCreated(script.c_str(), added.get());
    if (FAILED(result)) {
        return fail("AddScriptToExecuteOnDocumentCreated failed: " + hresult_text(result));
    }
    return {};
}

} // namespace halvorin::webview2
