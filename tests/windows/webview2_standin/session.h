#pragma once

#include "com_object.h"

#include <nlohmann/json.hpp>
#include <string>

namespace halvorin::standin {

class WebView;

// What the shell has created so far, for the test's steps to act on.
struct Session {
    // The creation that fails, when the test asks for a broken runtime.
    std::wstring refusal;
    HWND parent = nullptr;
    // Kept alive here so that a late step never meets a freed view.
    Ref<ICoreWebView2> view;
    bool closed = false;
    // What every script the shell runs evaluates to, as JSON; a step sets it.
    std::wstring script_answer = L"null";

    WebView* web_view() const;
};

Session& session();

// The parent window as the operator sees it: its title, client size and whether it shows.
nlohmann::json window_facts(HWND window);

} // namespace halvorin::standin
