#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

// The test drives the stand-in through a file of steps, one JSON object a line, named by
// HALVORIN_WEBVIEW2_STANDIN_STEPS. The test appends to it while the program runs; the stand-in
// reads it as it grows, from the shell's first Navigate on, and runs the steps in order, one at
// a time: a step is over when the shell's handlers have returned and every deferral they took
// is complete, which the log says with {"event":"done","step":N} (N is the step's line number;
// the page load that Navigate starts is step 0).
namespace halvorin::standin {

void read_steps_from(std::wstring path);
void queue_page_load(std::wstring uri);

// Runs one step and calls `done` when it is over.
void run_step(const nlohmann::json& step, std::function<void()> done);

} // namespace halvorin::standin
