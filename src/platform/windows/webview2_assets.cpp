/*
 * Serves the page's files from a table in memory instead of the network. serve_assets registers a
 * filter for the page's own addresses and then a handler; for each matching request the handler
 * looks the address up and builds a response from the status, header and bytes it gets back.
 */
#include "platform/web_shell/page_assets.h"
#include "platform/web_shell/page_origin.h"
#include "platform/windows/utf16.h"
#include "platform/windows/webview2_page.h"

#include <shlwapi.h>
#include <string>

namespace halvorin::webview2 {

namespace {

void answer(ICoreWebView2Environment* environment, std::span<const Asset> assets,
            ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComRef<ICoreWebView2WebResourceRequest> request;
    CoTaskText uri;
    // Returning without a response leaves the request to the runtime's usual handling.
    if (FAILED(args->get_Request(request.put())) || !request ||
        FAILED(request->get_Uri(uri.put()))) {
        return;
    }
    // An address without a key is answered like one the table lacks.
    const web_shell::AssetReply reply =
        web_shell::serve_asset(assets, web_shell::asset_key_of(uri.utf8()).value_or(""));
    // The stream gets a copy of the bytes and comes with one reference, which adopt takes over. It
    // is null when memory runs out.
    const auto body = ComRef<IStream>::adopt(
        ::SHCreateMemStream(reply.body.data(), static_cast<UINT>(reply.body.size())));
    const std::wstring reason = utf16_from_utf8(reply.reason);
    const std::wstring headers = utf16_from_utf8(reply.content_type_header);
    ComRef<ICoreWebView2WebResourceResponse> response;
    if (body && SUCCEEDED(environment->CreateWebResourceResponse(
                    body.get(), reply.status, reason.c_str(), headers.c_str(), response.put()))) {
        args->put_Response(response.get());
    }
}

} // namespace

Result<void> serve_assets(ICoreWebView2* view, ComRef<ICoreWebView2Environment> environment,
                          std::span<const Asset> assets) {
    const std::wstring pattern = utf16_from_utf8(web_shell::own_pages_pattern);
    // The event is raised only for requests that match a filter, so the handler alone would see
    // nothing.
    HRESULT result =
        view->AddWebResourceRequestedFilter(pattern.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(result)) {
        return fail("AddWebResourceRequestedFilter failed: " + hresult_text(result));
    }
    // The handler keeps its own reference to the environment but only a view of the assets, so the
    // table must outlive it.
    const auto handler = make_callback<ICoreWebView2WebResourceRequestedEventHandler,
                                       IID_ICoreWebView2WebResourceRequestedEventHandler>(
        [environment, assets](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            answer(environment.get(), assets, args);
            return S_OK;
        });
    EventRegistrationToken token{};
    result = view->add_WebResourceRequested(handler.get(), &token);
    if (FAILED(result)) {
        return fail("add_WebResourceRequested failed: " + hresult_text(result));
    }
    return {};
}

} // namespace halvorin::webview2
