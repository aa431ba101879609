/*
 * Picks the address that stands for a client: the one named in the proxy header if it can be used,
 * otherwise the peer's.
 */
#include "http/client_address.h"

namespace halvorin::account {

namespace {

bool is_loopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address == "::ffff:127.0.0.1";
}

bool looks_like_address(std::string_view text) {
    if (text.empty() || text.size() > 45) {
        return false;
    }
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        // A comma or a space fails, so a header that lists several addresses falls back to the
        // peer.
        if (!hex && c != '.' && c != ':') {
            return false;
        }
    }
    return true;
}

} // namespace

std::string client_address(const ApiRequest& request,
                           const std::optional<std::string>& proxy_header) {
    // The header counts only from a peer on this machine; a client that connects directly could
    // write anything into it.
    if (proxy_header && is_loopback(request.peer)) {
        const auto named = request.header(*proxy_header);
        if (named && looks_like_address(*named)) {
            return std::string(*named);
        }
    }
    return request.peer;
}

} // namespace halvorin::account
