#pragma once

#include "com_object.h"
#include "handlers.h"

#include <string>
#include <vector>

namespace halvorin::standin {

// The web view: it logs what the shell sets up and raises, for the test's steps, the events
// the shell listens to. It answers the first four generations of the interface.
class WebView final : public ComObject<WebView, ICoreWebView2_4> {
  public:
    static constexpr std::string_view name = "WebView";
    WebView();
    static bool answers(REFIID iid);
    static void fill(Table& table);

    ICoreWebView2* sender() { return as<ICoreWebView2>(); }
    // Whether a request of this kind for `uri` reaches the shell: some filter must match it.
    bool is_filtered(std::wstring_view uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const;

    Handlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
    Handlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
    Handlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested;
    Handlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_received;
    Handlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested;
    Handlers<ICoreWebView2DownloadStartingEventHandler> download_starting;
    // The document shown, once a navigation to it went through.
    std::wstring source;

  private:
    static void fill_events(Table& table);

    struct Filter {
        std::wstring pattern;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    };
    std::vector<Filter> m_filters;
    Ref<ICoreWebView2Settings> m_settings;
    // A script is sure to run in the next document only once the shell has heard it was added.
    int m_scripts_added = 0;
    int m_scripts_confirmed = 0;
};

// The runtime's filter patterns: "*" stands for any run of characters, "?" for one.
bool matches_pattern(std::wstring_view pattern, std::wstring_view text);

} // namespace halvorin::standin
