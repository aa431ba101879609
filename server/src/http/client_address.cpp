/*
 * Decides which address a request counts as coming from. The peer's own address stands unless a
 * proxy header is configured and the peer lies in a trusted network; then all lines of that header
 * form one list, walked from the right until a hop is no trusted proxy.
 */
#include "http/client_address.h"

#include "http/network.h"

namespace halvorin::account {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Every line of the header, in order, as one list.
std::string joined_values(const ApiRequest& request, std::string_view name) {
    // Values are joined by commas, so lines "a, b" and "c" read as "a, b,c", just as if one line
    // had been sent.
    std::string values;
    for (const auto& [header, value] : request.headers) {
        if (header_name_is(header, name)) {
            values += values.empty() ? value : "," + value;
        }
    }
    return values;
}

} // namespace

std::string client_address(const ApiRequest& request, const HttpSettings& settings) {
    const auto peer = parse_address(request.peer);
    if (!settings.proxy_header || !peer || !contains_any(settings.trusted_proxies, *peer)) {
        return request.peer;
    }
    const std::string values = joined_values(request, *settings.proxy_header);
    std::string_view rest = values;
    std::optional<std::string> nearest;
    // With P trusted and B not, "A, B, P" takes P, then B, and stops, so A is never read.
    while (!rest.empty()) {
        const auto comma = rest.rfind(',');
        const std::string_view hop =
            trimmed(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(0, comma);
        const auto address = parse_address(hop);
        // What stands left of a hop that is no address was written by nobody we trust.
        if (!address) {
            break;
        }
        nearest = address->to_string();
        if (!contains_any(settings.trusted_proxies, *address)) {
            break;
        }
    }
    // Still empty when the header is missing or its rightmost hop is no address.
    return nearest.value_or(request.peer);
}

} // namespace halvorin::account
