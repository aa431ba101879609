// What each step does: it raises one event on the web view, as the page or the operator would
// make the runtime raise it, and logs what the shell's handlers decided.

#include "download_events.h"
#include "log.h"
#include "page_events.h"
#include "platform/windows/base64.h"
#include "resource_events.h"
#include "session.h"
#include "steps.h"
#include "web_view.h"

#include <map>

namespace halvorin::standin {

namespace {

using Done = std::function<void()>;
using nlohmann::json;

// Counts up before returning, so the first ID is 1 and 0 is not handed out at the start.
UINT64 next_navigation() {
    static UINT64 last = 0;
    return ++last;
}

// A missing key and a value that is not a string both give the fallback, so a mistyped field runs
// with the default instead of throwing.
std::wstring text_of(const json& step, const char* key, std::string_view fallback = {}) {
    const auto found = step.find(key);
    return utf16(found != step.end() && found->is_string() ? found->get<std::string>()
                                                           : std::string(fallback));
}

// Only a JSON true counts: a missing key, the number 1 and the string "true" all give false.
bool flag_of(const json& step, const char* key) {
    const auto found = step.find(key);
    return found != step.end() && found->is_boolean() && found->get<bool>();
}

COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_of(const json& step) {
    static const std::map<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT> contexts{
        {"document", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT},
        {"stylesheet", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET},
        {"image", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE},
        {"script", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT},
        {"fetch", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH}};
    // A step without a context, or with one the table lacks, such as "font", is raised as OTHER.
    const auto found = contexts.find(step.value("context", ""));
    return found != contexts.end() ? found->second : COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER;
}

// Logs {"event":"response",...} with the body in Base64, or "status":null when no handler put
// a response, or "filtered":false when no filter let the request reach the shell.
void request(WebView& view, const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
             std::function<void(int status)> then) {
    json fact = {{"event", "response"}, {"uri", utf8(uri)}};
    // With no matching filter the handlers aren't raised at all. `then` still runs, with status 0,
    // so the step ends and a page load counts as failed.
    if (!view.is_filtered(uri, context)) {
        fact["filtered"] = false;
        record(fact);
        then(0);
        return;
    }
    auto pending = std::make_shared<Pending>();
    // A new object starts with one reference. It is kept here through the raw pointer until the
    // outcome has been read, however long a deferral takes.
    auto* args = new WebResourceRequestedArgs(uri, context, pending);
    view.web_resource_requested.raise(view.sender(), args);
    // Must follow the raise, because it gives up the hold that the raising has on the event. With
    // no deferral taken the callback runs right here; otherwise it runs inside the Complete call
    // that ends the last one.
    pending->release_then([args, fact, then]() mutable {
        int status = 0;
        if (WebResourceResponse* response = args->response()) {
            status = response->status;
            fact["status"] = status;
            fact["reason"] = utf8(response->reason);
            fact["headers"] = utf8(response->headers);
            fact["body"] = base64_encode(response->content ? read_all(response->content.get())
                                                           : std::string());
        } else {
            fact["status"] = nullptr;
        }
        // Comes after the last use of `response`, which is borrowed from the arguments and may go
        // with them.
        args->release();
        record(fact);
        then(status);
    });
}

// Logs {"event":"navigation",...} with the shell's decision; `then` hears whether it may go on.
void start_navigation(WebView& view, const std::wstring& uri, bool user_initiated,
                      std::function<void(bool allowed)> then) {
    auto* args = new NavigationStartingArgs(uri, user_initiated, next_navigation());
    view.navigation_starting.raise(view.sender(), args);
    // Read as soon as the handlers return, since this event has no Pending to wait for, and before
    // the release that may free the arguments.
    const bool cancelled = args->cancelled();
    args->release();
    record({{"event", "navigation"},
            {"uri", utf8(uri)},
            {"user", user_initiated},
            {"cancel", cancelled}});
    then(!cancelled);
}

// What Navigate starts: the navigation, the document's request, the completion.
void load(WebView& view, const json& step, Done done) {
    const std::wstring uri = text_of(step, "uri");
    // A cancelled navigation ends the step here: the source keeps its old value, no document is
    // requested and no completion is raised.
    start_navigation(view, uri, false, [&view, uri, done](bool allowed) {
        if (!allowed) {
            done();
            return;
        }
        // Set ahead of the request, so that a handler asking for the source while it answers
        // already gets the new address.
        view.source = uri;
        request(view, uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, [&view, done](int status) {
            // Only 200 is a success. A 404 fails, and so does the 0 that `request` passes on when
            // no filter matched or no response was put.
            auto* args = new NavigationCompletedArgs(status == 200, next_navigation());
            view.navigation_completed.raise(view.sender(), args);
            args->release();
            record({{"event", "navigation_completed"}, {"success", status == 200}});
            done();
        });
    });
}

void message(WebView& view, const json& step, Done done) {
    // A step that names no source speaks as the app's own page, so a message from elsewhere has to
    // name its origin.
    auto* args = new WebMessageArgs(text_of(step, "source", "halvorin://app/index.html"),
                                    text_of(step, "json"));
    view.web_message_received.raise(view.sender(), args);
    args->release();
    done();
}

void new_window(WebView& view, const json& step, Done done) {
    const std::wstring uri = text_of(step, "uri");
    const bool user_initiated = flag_of(step, "user");
    auto pending = std::make_shared<Pending>();
    auto* args = new NewWindowArgs(uri, user_initiated, pending);
    view.new_window_requested.raise(view.sender(), args);
    // Reads `handled` and the new window only once the event is settled, because the shell may set
    // them after its handler has returned, while it holds a deferral.
    pending->release_then([args, uri, user_initiated, done] {
        record({{"event", "new_window"},
                {"uri", utf8(uri)},
                {"user", user_initiated},
                {"handled", args->handled()},
                {"new_window", args->has_new_window()}});
        args->release();
        done();
    });
}

void download(WebView& view, const json& step, Done done) {
    const DownloadFacts facts{text_of(step, "uri"), text_of(step, "mime_type", "application/json"),
                              text_of(step, "content_disposition"),
                              text_of(step, "result_file_path")};
    auto pending = std::make_shared<Pending>();
    auto* args = new DownloadStartingArgs(facts, pending);
    view.download_starting.raise(view.sender(), args);
    // As with a new window, the outcome waits for the last deferral, and the arguments are
    // released only after the log has copied it.
    pending->release_then([args, done] {
        record({{"event", "download"},
                {"cancel", args->cancelled()},
                {"handled", args->handled()},
                {"result_file_path", utf8(args->result_file_path())}});
        args->release();
        done();
    });
}

// Gives the parent window a client area of the size the step names, as the operator would by
// dragging its border.
void resize(HWND window, const json& step) {
    const json client = step.value("client", json::array({0, 0}));
    RECT outer{};
    RECT inner{};
    ::GetWindowRect(window, &outer);
    ::GetClientRect(window, &inner);
    // A client rectangle starts at 0,0, so outer size minus inner size is what the frame takes.
    // With an outer width of 816 and an inner one of 800 the frame takes 16, and a step asking for
    // 1000 sets a width of 1016.
    const int width = client.at(0).get<int>() + (outer.right - outer.left) - inner.right;
    const int height = client.at(1).get<int>() + (outer.bottom - outer.top) - inner.bottom;
    ::SetWindowPos(window, nullptr, 0, 0, width, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

// Each branch ends in `done`, directly or through the action it starts, since the next step waits
// for it. The branches before the `no_web_view` check need only the session, so they work before a
// view exists and after it has closed.
void run_step(const json& step, Done done) {
    const std::string what = step.value("do", "");
    WebView* view = session().web_view();
    if (what == "window" || what == "resize") {
        if (what == "resize") {
            resize(session().parent, step);
        }
        // Measured after the resize, so the log shows the size the window really took, which may
        // differ from the one asked for.
        json facts = window_facts(session().parent);
        facts["event"] = "window";
        record(facts);
        done();
    } else if (what == "close") {
        ::PostMessageW(session().parent, WM_CLOSE, 0, 0);
        // The message is only posted: this line is logged and the step is over before the window
        // handles WM_CLOSE.
        record({{"event", "close_posted"}});
        done();
    } else if (what == "script_answer") {
        session().script_answer = text_of(step, "json", "null");
        done();
    } else if (view == nullptr || session().closed) {
        // Checked ahead of the remaining names, so a misspelled step is also logged as
        // `no_web_view` while there is no view.
        record({{"event", "no_web_view"}, {"do", what}});
        done();
    } else if (what == "load") {
        load(*view, step, std::move(done));
    } else if (what == "request") {
        request(*view, text_of(step, "uri"), context_of(step), [done](int) { done(); });
    } else if (what == "message") {
        message(*view, step, std::move(done));
    } else if (what == "navigate") {
        // Raises only the start of a navigation and logs the decision. Even when allowed, nothing
        // is requested and the source stays; `load` does the whole sequence.
        start_navigation(*view, text_of(step, "uri"), flag_of(step, "user"),
                         [done](bool) { done(); });
    } else if (what == "new_window") {
        new_window(*view, step, std::move(done));
    } else if (what == "download") {
        download(*view, step, std::move(done));
    } else {
        record({{"event", "unknown_step"}, {"text", step.dump()}});
        done();
    }
}

} // namespace halvorin::standin
