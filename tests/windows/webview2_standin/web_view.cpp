/*
 * Answers the shell's calls on the web view by logging them and keeping just the state that later
 * steps need: filters, script counts and the source. Nothing is rendered or run. Navigate only
 * queues a page load, and completion handlers are called through `later`, after the call that
 * passed them has returned. When a step raises a request, `is_filtered` decides from the stored
 * filters whether the shell hears of it.
 */
#include "web_view.h"

#include "log.h"
#include "session.h"
#include "settings.h"
#include "steps.h"
#include "ui_thread.h"

namespace halvorin::standin {

// `adopt` takes over the reference a new object starts with; `share` would add a second one that
// nobody releases.
WebView::WebView()
    : m_settings(Ref<ICoreWebView2Settings>::adopt((new Settings())->as<ICoreWebView2Settings>())) {
}

bool WebView::answers(REFIID iid) {
    return IsEqualIID(iid, IID_ICoreWebView2) || IsEqualIID(iid, IID_ICoreWebView2_2) ||
           IsEqualIID(iid, IID_ICoreWebView2_3) || IsEqualIID(iid, IID_ICoreWebView2_4);
}

// The whole text must match, case included. For "a*c" and "abc", the a's pair off, then the star
// tries "bc" against "c", fails, skips the b and matches.
bool matches_pattern(std::wstring_view pattern, std::wstring_view text) {
    if (pattern.empty()) {
        return text.empty();
    }
    if (pattern.front() == L'*') {
        // Runs up to and including the full length, so a star can also stand for nothing or for
        // all that is left.
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (matches_pattern(pattern.substr(1), text.substr(skip))) {
                return true;
            }
        }
        return false;
    }
    return !text.empty() && (pattern.front() == L'?' || pattern.front() == text.front()) &&
           matches_pattern(pattern.substr(1), text.substr(1));
}

bool WebView::is_filtered(std::wstring_view uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
    for (const Filter& filter : m_filters) {
        if ((filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ||
             filter.context == context) &&
            matches_pattern(filter.pattern, uri)) {
            return true;
        }
    }
    return false;
}

void WebView::fill(Table& table) {
    table.get_Settings = [](ICoreWebView2_4* self, ICoreWebView2Settings** settings) {
        return give_ref(of(self).m_settings.get(), settings);
    };
    table.get_Source = [](ICoreWebView2_4* self, LPWSTR* uri) {
        return give_text(of(self).source, uri);
    };
    table.Navigate = [](ICoreWebView2_4* self, LPCWSTR uri) -> HRESULT {
        if (uri == nullptr) {
            return E_INVALIDARG;
        }
        // The counts are those at the moment of the call: two scripts added and one confirmed
        // means the shell navigated without waiting for the second.
        record({{"event", "navigate"},
                {"uri", utf8(uri)},
                {"scripts_added", of(self).m_scripts_added},
                {"scripts_confirmed", of(self).m_scripts_confirmed}});
        queue_page_load(uri);
        return S_OK;
    };
    table.AddScriptToExecuteOnDocumentCreated =
        [](ICoreWebView2_4* self, LPCWSTR script,
           ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) -> HRESULT {
        if (script == nullptr) {
            return E_INVALIDARG;
        }
        const int id = ++of(self).m_scripts_added;
        record({{"event", "script"}, {"text", utf8(script)}});
        using Handler = ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
        // The captured references keep the view and the handler alive until the callback runs,
        // even if the shell lets go of both. A null handler is allowed, and its script still
        // counts as confirmed.
        later([view = Ref<ICoreWebView2>::share(of(self).sender()), id,
               done = Ref<Handler>::share(done)] {
            // Counted before the handler is invoked, so a shell that navigates from inside it
            // finds this script among the confirmed.
            ++of(reinterpret_cast<ICoreWebView2_4*>(view.get())).m_scripts_confirmed;
            if (done) {
                done->lpVtbl->Invoke(done.get(), S_OK, std::to_wstring(id).c_str());
            }
        });
        return S_OK;
    };
    table.ExecuteScript = [](ICoreWebView2_4*, LPCWSTR script,
                             ICoreWebView2ExecuteScriptCompletedHandler* done) -> HRESULT {
        record({{"event", "execute_script"}, {"text", utf8(script)}});
        if (done != nullptr) {
            // The answer is copied now, so a `script_answer` step that runs before the callback
            // doesn't change it.
            later([done = Ref<ICoreWebView2ExecuteScriptCompletedHandler>::share(done),
                   answer = session().script_answer] {
                done->lpVtbl->Invoke(done.get(), S_OK, answer.c_str());
            });
        }
        return S_OK;
    };
    table.PostWebMessageAsJson = [](ICoreWebView2_4*, LPCWSTR json) -> HRESULT {
        record({{"event", "post_message"}, {"json", utf8(json)}});
        return S_OK;
    };
    table.PostWebMessageAsString = [](ICoreWebView2_4*, LPCWSTR text) -> HRESULT {
        record({{"event", "post_message_string"}, {"text", utf8(text)}});
        return S_OK;
    };
    table.AddWebResourceRequestedFilter = [](ICoreWebView2_4* self, LPCWSTR uri,
                                             COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
        if (uri == nullptr) {
            return E_INVALIDARG;
        }
        of(self).m_filters.push_back({uri, context});
        record({{"event", "filter"}, {"uri", utf8(uri)}, {"context", context}});
        return S_OK;
    };
    table.RemoveWebResourceRequestedFilter =
        [](ICoreWebView2_4* self, LPCWSTR uri,
           COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
        if (uri == nullptr) {
            return E_INVALIDARG;
        }
        // Patterns are compared as plain text, without wildcards, and all equal entries go at
        // once. Removing a filter that was not there is logged and succeeds as well.
        std::erase_if(of(self).m_filters, [&](const Filter& filter) {
            return filter.pattern == uri && filter.context == context;
        });
        record({{"event", "filter_removed"}, {"uri", utf8(uri)}, {"context", context}});
        return S_OK;
    };
    fill_events(table);
}

} // namespace halvorin::standin
