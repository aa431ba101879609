/*
 * Bridges the HTTP library and the limit on bodies: a callback counts bytes as they come in and
 * stops the reader, and a content provider that fails on purpose ends the connection after an
 * early reply.
 */
#include "http/body_limit.h"

#include <httplib.h>
#include <memory>

namespace halvorin::account {

RequestBody read_body(const httplib::ContentReader& reader, std::size_t max_bytes) {
    RequestBody body;
    bool too_large = false;
    const bool whole = reader([&](const char* data, std::size_t length) {
        // Held bytes never pass max_bytes, so the subtraction cannot wrap. With a limit of 10 and
        // 8 held, 2 more fit and 3 are refused.
        if (length > max_bytes - body.bytes.size()) {
            too_large = true;
            return false;
        }
        body.bytes.append(data, length);
        return true;
    });
    if (whole) {
        return body;
    }
    body.bytes = std::string();
    // The reader also returns false for failures of its own; the flag tells those from the stop
    // above.
    body.outcome = too_large ? BodyOutcome::TooLarge : BodyOutcome::Refused;
    return body;
}

bool announces_body(const httplib::Request& request) {
    if (request.has_header("Transfer-Encoding")) {
        return true;
    }
    return request.has_header("Content-Length") &&
           request.get_header_value("Content-Length") != "0";
}

void reply_and_close(httplib::Response& response, int status, std::string body) {
    response.status = status;
    response.set_header("Connection", "close");
    // The provider runs after this function has returned, so it shares ownership of the bytes.
    const auto shared = std::make_shared<const std::string>(std::move(body));
    // The library keeps a connection open unless a reply fails to be written, so this provider
    // writes the whole reply and then reports a failure.
    response.set_content_provider(
        shared->size(), "application/json",
        [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            sink.write(shared->data() + offset, length);
            return false;
        });
}

// With a content provider, body stays empty and only content_length_ shows the reply.
bool has_reply_body(const httplib::Response& response) {
    return !response.body.empty() || response.content_length_ > 0;
}

} // namespace halvorin::account
