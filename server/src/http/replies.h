#pragma once

#include "core/result.h"
#include "http/api_message.h"

#include <string>

namespace halvorin::account {

class AccessLog;

ApiReply reply_json(int status, std::string body);

// The problem's status and {"error": text}; an internal problem's detail goes to the log and
// the operator sees a general text.
ApiReply reply_problem(const Problem& problem, AccessLog& log);

int status_of(ProblemKind kind);

} // namespace halvorin::account
