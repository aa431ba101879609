#include "http/replies.h"

#include "core/texts.h"
#include "http/access_log.h"
#include "http/reply_encoding.h"

#include <httplib.h>

namespace halvorin::account {

int status_of(ProblemKind kind) {
    switch (kind) {
    case ProblemKind::BadRequest:
        return 400;
    case ProblemKind::Unauthorized:
        return 401;
    case ProblemKind::Conflict:
        return 409;
    case ProblemKind::TooLarge:
        return 413;
    case ProblemKind::UnsupportedMediaType:
        return 415;
    case ProblemKind::TooManyAttempts:
        return 429;
    case ProblemKind::Internal:
        return 500;
    }
    return 500;
}

void reply_json(httplib::Response& response, int status, std::string body) {
    response.status = status;
    response.body = std::move(body);
    response.set_header("Content-Type", "application/json");
}

void reply_problem(httplib::Response& response, const Problem& problem, AccessLog& log) {
    if (problem.kind == ProblemKind::Internal) {
        log.note(problem.text);
        reply_json(response, 500, encode_error(texts::internal_error));
        return;
    }
    if (problem.kind == ProblemKind::Unauthorized) {
        response.set_header("WWW-Authenticate", "Bearer");
    }
    if (problem.retry_after) {
        response.set_header("Retry-After", std::to_string(problem.retry_after->count()));
    }
    reply_json(response, status_of(problem.kind), encode_error(problem.text));
}

} // namespace halvorin::account
