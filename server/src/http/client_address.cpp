#include "http/client_address.h"

#include <httplib.h>

namespace halvorin::account {

namespace {

bool is_loopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" || address == "::ffff:127.0.0.1";
}

bool looks_like_address(const std::string& text) {
    if (text.empty() || text.size() > 45) {
        return false;
    }
    for (const char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '.' && c != ':') {
            return false;
        }
    }
    return true;
}

} // namespace

std::string client_address(const httplib::Request& request,
                           const std::optional<std::string>& proxy_header) {
    if (proxy_header && is_loopback(request.remote_addr)) {
        const std::string named = request.get_header_value(proxy_header->c_str());
        if (looks_like_address(named)) {
            return named;
        }
    }
    return request.remote_addr;
}

} // namespace halvorin::account
