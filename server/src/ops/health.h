#pragma once

#include "http/api_message.h"
#include "ops/readiness.h"

#include <optional>

namespace halvorin::account {

// How long /readyz waits for the database.
inline constexpr std::chrono::milliseconds readiness_deadline{1000};

// /healthz (the process answers) and /readyz (the database answers in time, else 503), for a
// GET or HEAD at the root of either port; nothing for any other request.
std::optional<ApiReply> answer_health(const ApiRequest& request, Readiness& readiness);

} // namespace halvorin::account
