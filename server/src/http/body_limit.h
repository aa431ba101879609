#pragma once

#include <cstddef>
#include <string>

namespace httplib {
class ContentReader;
struct Request;
struct Response;
} // namespace httplib

namespace halvorin::account {

enum class BodyOutcome {
    Whole,
    // Stopped at the first byte past the limit; the rest was never read.
    TooLarge,
    // The library refused it: a declared length past the limit, broken chunks, an unknown
    // content coding, or a client gone quiet. Its status is in the response.
    Refused,
};

struct RequestBody {
    BodyOutcome outcome = BodyOutcome::Whole;
    std::string bytes;
};

// Reads a request's body as it arrives, whatever its framing (a length, chunks, or up to the
// client's close): the library caps only declared lengths, so the limit is kept here, and no
// more than max_bytes is ever held.
RequestBody read_body(const httplib::ContentReader& reader, std::size_t max_bytes);

// A length above 0 or a transfer coding: a body follows the headers.
bool announces_body(const httplib::Request& request);

// Answers with body, an encoded error, and then ends the connection, for a request whose body
// is left unread: what remains of it must never be taken for the next request.
void reply_and_close(httplib::Response& response, int status, std::string body);

// Whether the response already carries a body, written or to be provided.
bool has_reply_body(const httplib::Response& response);

} // namespace halvorin::account
