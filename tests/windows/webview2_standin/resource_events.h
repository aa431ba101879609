#pragma once

#include "com_object.h"
#include "deferral.h"

#include <string>

// A request for one of the page's files and the shell's answer to it.
namespace halvorin::standin {

class WebResourceRequest final
    : public ComObject<WebResourceRequest, ICoreWebView2WebResourceRequest> {
  public:
    static constexpr std::string_view name = "WebResourceRequest";
    explicit WebResourceRequest(std::wstring uri) : m_uri(std::move(uri)) {}
    static bool answers(REFIID iid) { return IsEqualIID(iid, IID_ICoreWebView2WebResourceRequest); }
    static void fill(Table& table);

  private:
    std::wstring m_uri;
    std::wstring m_method = L"GET";
};

class WebResourceResponse final
    : public ComObject<WebResourceResponse, ICoreWebView2WebResourceResponse> {
  public:
    static constexpr std::string_view name = "WebResourceResponse";
    static bool answers(REFIID iid) {
        return IsEqualIID(iid, IID_ICoreWebView2WebResourceResponse);
    }
    static void fill(Table& table);

    Ref<IStream> content;
    int status = 0;
    std::wstring reason;
    // As the shell gave them to CreateWebResourceResponse: "Name: value" lines.
    std::wstring headers;
};

class WebResourceRequestedArgs final
    : public ComObject<WebResourceRequestedArgs, ICoreWebView2WebResourceRequestedEventArgs> {
  public:
    static constexpr std::string_view name = "WebResourceRequestedEventArgs";
    WebResourceRequestedArgs(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                             std::shared_ptr<Pending> pending)
        : m_request(Ref<ICoreWebView2WebResourceRequest>::adopt(
              (new WebResourceRequest(std::move(uri)))->get())),
          m_context(context), m_pending(std::move(pending)) {}
    static bool answers(REFIID iid) {
        return IsEqualIID(iid, IID_ICoreWebView2WebResourceRequestedEventArgs);
    }
    static void fill(Table& table);

    // Null until the shell puts one.
    WebResourceResponse* response() const {
        return m_response ? &WebResourceResponse::of(m_response.get()) : nullptr;
    }

  private:
    Ref<ICoreWebView2WebResourceRequest> m_request;
    Ref<ICoreWebView2WebResourceResponse> m_response;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT m_context;
    std::shared_ptr<Pending> m_pending;
};

// Everything the stream holds from where it stands; the runtime reads it the same way.
std::string read_all(IStream* stream);

} // namespace halvorin::standin
