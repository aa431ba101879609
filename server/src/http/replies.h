#pragma once

#include "core/result.h"

#include <string>

namespace httplib {
struct Response;
}

namespace halvorin::account {

class AccessLog;

void reply_json(httplib::Response& response, int status, std::string body);

// The problem's status and {"error": text}; an internal problem's detail goes to the log and
// the operator sees a general text.
void reply_problem(httplib::Response& response, const Problem& problem, AccessLog& log);

int status_of(ProblemKind kind);

} // namespace halvorin::account
