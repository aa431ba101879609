#pragma once

#include <functional>

// The runtime calls its host back later, on the thread that created the environment, from that
// thread's message loop. The stand-in does the same through a message-only window of its own.
namespace halvorin::standin {

// On the shell's thread, before anything is queued.
void adopt_calling_thread();
void later(std::function<void()> work);
// Calls `poll` from the message loop every few milliseconds from now on.
void poll_regularly(std::function<void()> poll);

} // namespace halvorin::standin
