/*
 * Pairs the facts of a page event with the answer the shell may give to it. The raiser constructs
 * the arguments, passes them to the shell's handlers, and afterwards asks the small accessors for
 * the outcome. Messages and completed navigations are purely informative and have no such
 * accessor.
 */
#pragma once

#include "com_object.h"
#include "deferral.h"

#include <string>

// The arguments of the events that the page raises: a message, a navigation that starts or
// completes, a window it asks for.
namespace halvorin::standin {

// Keeps the message as JSON text, whatever its type; the string form is worked out from it when
// the shell asks.
class WebMessageArgs final
    : public ComObject<WebMessageArgs, ICoreWebView2WebMessageReceivedEventArgs> {
  public:
    static constexpr std::string_view name = "WebMessageReceivedEventArgs";
    WebMessageArgs(std::wstring source, std::wstring json)
        : m_source(std::move(source)), m_json(std::move(json)) {}
    static bool answers(REFIID iid) {
        return IsEqualIID(iid, IID_ICoreWebView2WebMessageReceivedEventArgs);
    }
    static void fill(Table& table);

  private:
    std::wstring m_source;
    std::wstring m_json;
};

// Has no `Pending`, so the shell cannot defer: a cancellation has to be put while the handlers
// run, and `cancelled` is final once they have returned.
class NavigationStartingArgs final
    : public ComObject<NavigationStartingArgs, ICoreWebView2NavigationStartingEventArgs> {
  public:
    static constexpr std::string_view name = "NavigationStartingEventArgs";
    NavigationStartingArgs(std::wstring uri, bool user_initiated, UINT64 navigation)
        : m_uri(std::move(uri)), m_user_initiated(user_initiated), m_navigation(navigation) {}
    static bool answers(REFIID iid) {
        return IsEqualIID(iid, IID_ICoreWebView2NavigationStartingEventArgs);
    }
    static void fill(Table& table);

    bool cancelled() const { return m_cancel != FALSE; }

  private:
    std::wstring m_uri;
    bool m_user_initiated;
    UINT64 m_navigation;
    BOOL m_cancel = FALSE;
};

// The outcome is fixed at construction, and the error status is derived from m_success, so the two
// cannot contradict each other.
class NavigationCompletedArgs final
    : public ComObject<NavigationCompletedArgs, ICoreWebView2NavigationCompletedEventArgs> {
  public:
    static constexpr std::string_view name = "NavigationCompletedEventArgs";
    NavigationCompletedArgs(bool success, UINT64 navigation)
        : m_success(success), m_navigation(navigation) {}
    static bool answers(REFIID iid) {
        return IsEqualIID(iid, IID_ICoreWebView2NavigationCompletedEventArgs);
    }
    static void fill(Table& table);

  private:
    bool m_success;
    UINT64 m_navigation;
};

class NewWindowArgs final
    : public ComObject<NewWindowArgs, ICoreWebView2NewWindowRequestedEventArgs> {
  public:
    static constexpr std::string_view name = "NewWindowRequestedEventArgs";
    // The raiser keeps its own share of `pending`, which it needs to end the raising with
    // release_then.
    NewWindowArgs(std::wstring uri, bool user_initiated, std::shared_ptr<Pending> pending)
        : m_uri(std::move(uri)), m_user_initiated(user_initiated), m_pending(std::move(pending)) {}
    static bool answers(REFIID iid) {
        return IsEqualIID(iid, IID_ICoreWebView2NewWindowRequestedEventArgs);
    }
    static void fill(Table& table);

    bool handled() const { return m_handled != FALSE; }
    // Independent of `handled`: the shell may supply a window, mark the request handled, do both
    // or do neither, so the raiser has to ask for each.
    bool has_new_window() const { return static_cast<bool>(m_new_window); }

  private:
    std::wstring m_uri;
    bool m_user_initiated;
    std::shared_ptr<Pending> m_pending;
    BOOL m_handled = FALSE;
    Ref<ICoreWebView2> m_new_window;
};

} // namespace halvorin::standin
