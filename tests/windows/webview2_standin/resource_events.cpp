#include "resource_events.h"

namespace halvorin::standin {

void WebResourceRequest::fill(Table& table) {
    table.get_Uri = [](ICoreWebView2WebResourceRequest* self, LPWSTR* uri) {
        return give_text(of(self).m_uri, uri);
    };
    table.get_Method = [](ICoreWebView2WebResourceRequest* self, LPWSTR* method) {
        return give_text(of(self).m_method, method);
    };
    table.get_Content = [](ICoreWebView2WebResourceRequest*, IStream** content) {
        // The requests carry no body; the type is spelled out because a bare nullptr does not say
        // which pointer is meant.
        return give<IStream*>(nullptr, content);
    };
}

void WebResourceResponse::fill(Table& table) {
    table.get_Content = [](ICoreWebView2WebResourceResponse* self, IStream** content) {
        return give_ref(of(self).content.get(), content);
    };
    table.put_Content = [](ICoreWebView2WebResourceResponse* self, IStream* content) -> HRESULT {
        of(self).content = Ref<IStream>::share(content);
        return S_OK;
    };
    table.get_StatusCode = [](ICoreWebView2WebResourceResponse* self, int* status) {
        return give(of(self).status, status);
    };
    table.put_StatusCode = [](ICoreWebView2WebResourceResponse* self, int status) -> HRESULT {
        of(self).status = status;
        return S_OK;
    };
    table.get_ReasonPhrase = [](ICoreWebView2WebResourceResponse* self, LPWSTR* reason) {
        return give_text(of(self).reason, reason);
    };
    table.put_ReasonPhrase = [](ICoreWebView2WebResourceResponse* self, LPCWSTR reason) -> HRESULT {
        // Null is stored as an empty phrase, as in CreateWebResourceResponse, since a wstring
        // cannot be assigned from a null pointer.
        of(self).reason = reason != nullptr ? reason : L"";
        return S_OK;
    };
}

void WebResourceRequestedArgs::fill(Table& table) {
    table.get_Request = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                           ICoreWebView2WebResourceRequest** request) {
        return give_ref(of(self).m_request.get(), request);
    };
    table.get_Response = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                            ICoreWebView2WebResourceResponse** response) {
        return give_ref(of(self).m_response.get(), response);
    };
    table.put_Response = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                            ICoreWebView2WebResourceResponse* response) -> HRESULT {
        // Must be a response made by CreateWebResourceResponse: response() in the header turns
        // this pointer back into a WebResourceResponse, which would misread an object of another
        // class.
        of(self).m_response = Ref<ICoreWebView2WebResourceResponse>::share(response);
        return S_OK;
    };
    table.GetDeferral = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                           ICoreWebView2Deferral** deferral) {
        return give_deferral(of(self).m_pending, deferral);
    };
    table.get_ResourceContext = [](ICoreWebView2WebResourceRequestedEventArgs* self,
                                   COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
        return give(of(self).m_context, context);
    };
}

// The stream must not be null. Reading moves its position, so a second call gives an empty string
// unless the stream is rewound first.
std::string read_all(IStream* stream) {
    std::string bytes;
    char buffer[16384];
    for (;;) {
        // Reset on each pass, so a Read that fails without writing the count adds nothing and not
        // the previous block again.
        ULONG read = 0;
        const HRESULT result = stream->lpVtbl->Read(stream, buffer, sizeof buffer, &read);
        bytes.append(buffer, read);
        // A short block does not end the loop; a count of 0 or a failure does, and bytes read so
        // far are kept. With full blocks, 40000 bytes arrive as 16384, 16384 and 7232, then 0.
        if (FAILED(result) || read == 0) {
            return bytes;
        }
    }
}

} // namespace halvorin::standin
