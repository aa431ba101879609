#pragma once

#include "platform/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace halvorin {

// Whether the bytes received so far hold the whole answer.
using AnswerComplete = std::function<bool(std::string_view received)>;

// One question over TCP: connects to host:port within `timeout`, sends `request`, and reads
// until `complete` says the answer is there, the peer closes, `most_bytes` have come, or
// `timeout` has passed since the request was sent. Yields what was received, or why nothing
// could be asked.
Result<std::string> tcp_exchange(const std::string& host, std::uint16_t port,
                                 std::string_view request, std::chrono::milliseconds timeout,
                                 const AnswerComplete& complete, std::size_t most_bytes);

} // namespace halvorin
