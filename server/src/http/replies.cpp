#include "http/replies.h"

#include "core/texts.h"
#include "http/access_log.h"
#include "http/reply_encoding.h"

namespace halvorin::account {

int status_of(ProblemKind kind) {
    switch (kind) {
    case ProblemKind::BadRequest:
        return 400;
    case ProblemKind::Unauthorized:
        return 401;
    case ProblemKind::Forbidden:
        return 403;
    case ProblemKind::Conflict:
        return 409;
    case ProblemKind::TooLarge:
        return 413;
    case ProblemKind::UnsupportedMediaType:
        return 415;
    case ProblemKind::TooManyAttempts:
        return 429;
    case ProblemKind::Unavailable:
        return 503;
    case ProblemKind::Internal:
        return 500;
    }
    return 500;
}

ApiReply reply_json(int status, std::string body) {
    ApiReply reply;
    reply.status = status;
    // Shared and constant, so copies of a reply can use one text without copying it.
    reply.body = std::make_shared<const std::string>(std::move(body));
    reply.headers.emplace_back("Content-Type", "application/json");
    return reply;
}

ApiReply reply_problem(const Problem& problem, AccessLog& log) {
    if (problem.kind == ProblemKind::Internal) {
        log.note(problem.text);
        return reply_json(500, encode_error(texts::internal_error));
    }
    ApiReply reply = reply_json(status_of(problem.kind), encode_error(problem.text));
    if (problem.kind == ProblemKind::Unauthorized) {
        reply.set_header("WWW-Authenticate", "Bearer");
    }
    // Depends on the problem carrying a delay, not on its kind.
    if (problem.retry_after) {
        reply.set_header("Retry-After", std::to_string(problem.retry_after->count()));
    }
    return reply;
}

} // namespace halvorin::account
